// The transport tracker and the tempo-synced LFO's rate and phase rules.
// Audio thread (block beginning) or activate.

#include "engine/engine.h"
#include "engine/lfo.h"

namespace {

// A value the host keeps until it sends another one.
template <typename T>
void track_persistent(Transport& t, bool found, T value, T& stored, uint32_t bit)
{
    if (!found) return;
    if ((t.known & bit) == bit && value == stored) return;
    stored = value;
    t.known |= bit;
    t.changed = true;
}

// A value known only in a block whose events carried it.
template <typename T>
void track_momentary(Transport& t, bool found, T value, T& stored, uint32_t bit)
{
    if (found) {
        track_persistent(t, found, value, stored, bit);
    } else if (t.known & bit) {
        t.known &= ~bit;
        t.changed = true;
    }
}

bool knows(const Transport& t, uint32_t bits)
{
    return (t.known & bits) == bits;
}

}  // namespace

void transport_reset(Transport& t)
{
    t.first_block = true;
    t.known = 0;
    t.rolling = false;
    t.speed = 1.0f;
    t.tempo = 120.0f;
    t.rate_factor = 1.0f;
    t.song_pos = -1.0;
}

void lfo_update_rate(Engine& e)
{
    Lfo& lfo = e.lfo;
    if (lfo.synced) {
        // The tempo counts as quarter notes per minute whatever the beat unit.
        lfo.rate_hz = note_rates[lfo.note_index] * 0.016666668f * e.transport.rate_factor *
                      e.transport.tempo;
    } else {
        lfo.rate_hz = lfo.free_hz;
    }
}

void transport_update(Engine& e, const TimeInfo& ti)
{
    Transport& t = e.transport;
    t.changed = false;

    if (ti.has_speed && (!knows(t, TRANSPORT_SPEED) || ti.speed != t.speed)) {
        t.speed = ti.speed;
        t.rolling = ti.speed != 0.0f;
        t.known |= TRANSPORT_SPEED;
        t.changed = true;
    }
    track_persistent(t, ti.has_tempo, ti.tempo, t.tempo, TRANSPORT_TEMPO);
    const bool rate_changed = t.changed || t.first_block;
    track_persistent(t, ti.has_beats_per_bar, ti.beats_per_bar, t.beats_per_bar,
                     TRANSPORT_BEATS_PER_BAR);
    track_persistent(t, ti.has_beat_unit, ti.beat_unit, t.beat_unit, TRANSPORT_BEAT_UNIT);
    track_momentary(t, ti.has_beat, ti.beat, t.beat, TRANSPORT_BEAT);
    track_momentary(t, ti.has_bar, ti.bar, t.bar, TRANSPORT_BAR);
    track_momentary(t, ti.has_bar_beat, ti.bar_beat, t.bar_beat, TRANSPORT_BAR_BEAT);

    if (!t.changed && !t.first_block) return;

    // Stopped, the synced LFO runs at the plain tempo rate; rolling, at
    // tempo times speed (backwards for a negative speed). A new position
    // alone leaves the rate as it is.
    if (rate_changed) {
        t.rate_factor = t.speed != 0.0f ? t.speed : 1.0f;
        lfo_update_rate(e);
    }

    if (t.rolling) {
        // Song position in quarter notes.
        if (knows(t, TRANSPORT_BEAT | TRANSPORT_BEAT_UNIT)) {
            t.song_pos = t.beat * (4.0 / t.beat_unit);
        } else if (knows(t, TRANSPORT_BAR | TRANSPORT_BAR_BEAT | TRANSPORT_BEATS_PER_BAR |
                                TRANSPORT_BEAT_UNIT)) {
            const float beats = static_cast<float>(t.bar) * t.beats_per_bar + t.bar_beat;
            t.song_pos = (4.0 / t.beat_unit) * beats;
        }
    }
    t.first_block = false;
}

void transport_apply_song_position(Engine& e)
{
    Transport& t = e.transport;
    if (e.lfo.synced) {
        // Cycles since the song start; only the fraction matters. A beat
        // unit of 0 makes it infinite or NaN: the limit keeps the phase valid.
        const double x = t.song_pos * note_rates[e.lfo.note_index];
        float phase = static_cast<float>(x - floor_d(x));
        if (!(phase >= 0.0f)) phase = 0.0f;
        if (phase > 0.99999994f) phase = 0.99999994f;
        e.lfo.phase_acc = phase;
    }
    t.song_pos = -1.0;
}
