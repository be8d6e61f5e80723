"""Pictures of the plugin as built, measured through a real LV2 host
(lv2file): the magnitude response of the formant filters at pedal
positions 0, 25, 50, 75 and 100 for the defaults and for every factory
preset (LFO and envelope off, so the response holds still), and
spectrograms of the demo's renders and of each preset applied to plucked
notes.

    plots.py <build dir> <demo dir> <output dir>
"""
import os
import re
import subprocess
import sys
import tempfile

import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

from PIL import Image  # noqa: E402

import wavfile  # noqa: E402

RATE = 48000
POSITIONS = (0, 25, 50, 75, 100)
SETTLE = 0.2        # seconds of silence before the impulse: the filters glide 5 ms
RESPONSE = 0.5      # seconds of the impulse response analysed
IMPULSE = 0.01      # small, so that no resonance clips


def save(fig, path):
    """Saves a figure as a small PNG: a palette of 96 colours holds these
    plots' lines and colour maps without visible loss."""
    fig.savefig(path)
    plt.close(fig)
    Image.open(path).convert('RGB').quantize(colors=96).save(path, optimize=True)


def pluck_pattern(seconds=4.0):
    """Eighth notes at 120 bpm, each a band-limited sawtooth that decays
    like a plucked string and peaks near -10 dBFS: enough level for the
    envelope presets to sweep, and harmonics everywhere for the formants to
    show."""
    t = np.arange(int(seconds * RATE)) / RATE
    out = np.zeros_like(t)
    note = 0.25
    pitches = (82.41, 98.0, 110.0, 123.47, 146.83, 110.0, 98.0, 82.41)
    for k in range(int(seconds / note)):
        f = pitches[k % len(pitches)]
        start = int(k * note * RATE)
        local = t[:int(note * RATE)]
        saw = sum(np.sin(2 * np.pi * h * f * local) / h for h in range(1, int(8000 / f)))
        out[start:start + len(local)] = 0.2 * saw * np.exp(-local / 0.08)
    return out


def plugin_uri(build):
    with open(os.path.join(build, 'tovik-murmel.lv2', 'manifest.ttl')) as f:
        return re.search(r'^<([^>]+)>', f.read(), re.M).group(1)


def slug(label):
    return re.sub(r'[^a-z0-9]+', '-', label.lower()).strip('-')


def lv2file(uri, source, target, preset=None, settings=()):
    command = ['lv2file', '-i', source, '-o', target]
    if preset:
        command += ['-P', preset]
    for setting in settings:
        command += ['-p', setting]
    subprocess.run(command + [uri], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return wavfile.read(target)[0]


def response(uri, work, preset, position):
    """Magnitude response in dB at the rfft frequencies of the analysed part."""
    start = int(SETTLE * RATE)
    length = int(RESPONSE * RATE)
    impulse = np.zeros(start + length)
    impulse[start] = IMPULSE
    source = os.path.join(work, 'impulse.wav')
    wavfile.write(source, impulse, RATE)
    out = lv2file(uri, source, os.path.join(work, 'response.wav'), preset,
                  [f'position:{position}', 'lfo_on:0', 'env_on:0'])
    spectrum = np.fft.rfft(out[start:start + length]) / IMPULSE
    return 20 * np.log10(np.maximum(np.abs(spectrum), 1e-6))


def plot_responses(uri, work, preset, title, path):
    freqs = np.fft.rfftfreq(int(RESPONSE * RATE), 1 / RATE)
    fig, ax = plt.subplots(figsize=(8, 3.6), dpi=80)
    for position in POSITIONS:
        ax.semilogx(freqs[1:], response(uri, work, preset, position)[1:], label=f'pedal {position}')
    ax.set(xlim=(50, 10000), ylim=(-40, 30), xlabel='frequency (Hz)', ylabel='gain (dB)',
           title=f'{title}: magnitude response, LFO and envelope off')
    ax.grid(True, which='both', alpha=0.3)
    ax.legend(loc='lower center', ncol=len(POSITIONS), fontsize='small')
    fig.tight_layout()
    save(fig, path)


def plot_spectrogram(wav, title, path):
    samples, rate = wavfile.read(wav)
    fig, ax = plt.subplots(figsize=(8, 3.6), dpi=80)
    power, _, _, image = ax.specgram(samples, NFFT=2048, Fs=rate, noverlap=1536, cmap='magma')
    top = 10 * np.log10(power.max())
    image.set_clim(top - 70, top)  # 70 dB of range: the formants stand out from the floor
    ax.set(ylim=(0, 5000), xlabel='time (s)', ylabel='frequency (Hz)', title=title)
    fig.tight_layout()
    save(fig, path)


def main(build, demo, out):
    uri = plugin_uri(build)
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        # A search path holding only this bundle.
        os.symlink(os.path.abspath(os.path.join(build, 'tovik-murmel.lv2')),
                   os.path.join(work, 'tovik-murmel.lv2'))
        os.environ['LV2_PATH'] = work
        listing = subprocess.run(['lv2file', '-L', uri], check=True, capture_output=True, text=True)
        presets = sorted(re.findall(r'^Preset: (.+)$', listing.stdout, re.M))

        plot_responses(uri, work, None, 'Defaults', os.path.join(out, 'response-defaults.png'))
        for label in presets:
            plot_responses(uri, work, label, label, os.path.join(out, f'response-{slug(label)}.png'))

        plucks = os.path.join(work, 'plucks.wav')
        wavfile.write(plucks, pluck_pattern(), RATE)
        plot_spectrogram(plucks, 'plucked notes, dry', os.path.join(out, 'spectrogram-plucks-dry.png'))
        for label in presets:
            wav = os.path.join(work, 'preset.wav')
            lv2file(uri, plucks, wav, label)
            plot_spectrogram(wav, f'plucked notes, preset {label}',
                             os.path.join(out, f'spectrogram-preset-{slug(label)}.png'))
    for name in sorted(os.listdir(demo)):
        if name.endswith('.wav') and not name.startswith('.'):
            stem = name[:-4]
            plot_spectrogram(os.path.join(demo, name), f'demo: {stem}',
                             os.path.join(out, f'spectrogram-demo-{stem}.png'))


if __name__ == '__main__':
    main(*sys.argv[1:4])
