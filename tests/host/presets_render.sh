#!/usr/bin/env bash
# Applies every factory preset in lv2file, a third-party host, to a plucked
# note pattern: each must load without a word from the plugin's state
# restore and give finite output that differs from the input and from the
# plugin's default settings (so the preset was applied).
set -euo pipefail
build=$1
uri=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3  # Debian's, with Debian's numpy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/lv2"
ln -s "$build/tovik-murmel.lv2" "$work/lv2/"
export LV2_PATH=$work/lv2

# Plucks with silence between them, so the envelope presets move too.
sox -n -r 48000 -c 1 -e floating-point -b 32 "$work/in.wav" \
  synth 0.25 pluck A2 gain -14 pad 0 0.25 repeat 3

mapfile -t presets < <(lv2file -L "$uri" | sed -n 's/^Preset: //p')
[[ ${#presets[@]} -gt 0 ]] || { echo "lv2file lists no presets"; exit 1; }
lv2file -i "$work/in.wav" -o "$work/defaults.wav" "$uri" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
outputs=()
for i in "${!presets[@]}"; do
  out="$work/preset$i.wav"
  lv2file -i "$work/in.wav" -o "$out" -P "${presets[$i]}" "$uri" >"$work/log" 2>&1 ||
    { cat "$work/log"; exit 1; }
  if grep -q 'restore state' "$work/log"; then
    echo "${presets[$i]}: the plugin's state restore complained"; cat "$work/log"; exit 1
  fi
  outputs+=("${presets[$i]}=$out")
done

PYTHONPATH=$source_dir/tools "$python" - "$work/in.wav" "$work/defaults.wav" "${outputs[@]}" <<'PY'
import sys
import numpy as np
import wavfile

def peak_difference(a, b):
    return float(np.max(np.abs(a - b))) if len(a) == len(b) else 0.0

dry, _ = wavfile.read(sys.argv[1])
defaults, _ = wavfile.read(sys.argv[2])
failed = False
for entry in sys.argv[3:]:
    name, path = entry.rsplit('=', 1)
    wet, _ = wavfile.read(path)
    finite = bool(np.all(np.isfinite(wet)))
    from_dry = peak_difference(wet, dry) if finite else 0.0
    from_defaults = peak_difference(wet, defaults) if finite else 0.0
    print(f'{name}: finite {finite}, peak difference from the input {from_dry:.4f}, '
          f'from the defaults {from_defaults:.4f}')
    failed |= not finite or from_dry < 0.01 or from_defaults < 0.01
sys.exit(1 if failed else 0)
PY
