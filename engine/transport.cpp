// The transport tracker and the tempo-synced LFO's rate and phase rules.
// Audio thread (block beginning) or activate.

#include "engine/engine.h"
#include "engine/lfo.h"

namespace {

// A value the host keeps until it sends another one.
template <typename T>
void track_persistent(uint32_t& known, bool& changed, bool found, T value, T& stored,
                      uint32_t bit)
{
    if (!found) return;
    if ((known & bit) == bit && value == stored) return;
    stored = value;
    known |= bit;
    changed = true;
}

// A value known only in a block whose events carried it.
template <typename T>
void track_momentary(uint32_t& known, bool& changed, bool found, T value, T& stored,
                     uint32_t bit)
{
    if (found) {
        track_persistent(known, changed, found, value, stored, bit);
    } else if (known & bit) {
        known &= ~bit;
        changed = true;
    }
}

bool knows(uint32_t known, uint32_t bits)
{
    return (known & bits) == bits;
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

void transport_update(Engine& e, const TimeInfo& __restrict ti)
{
    Transport& t = e.transport;
    // Kept in registers while the fields are tracked; `ti` never lies inside
    // the engine, so the stores below do not make the compiler read it again.
    uint32_t known = t.known;
    bool changed = false;

    if (ti.has_speed && (!knows(known, TRANSPORT_SPEED) || ti.speed != t.speed)) {
        t.speed = ti.speed;
        t.rolling = ti.speed != 0.0f;
        known |= TRANSPORT_SPEED;
        changed = true;
    }
    track_persistent(known, changed, ti.has_tempo, ti.tempo, t.tempo, TRANSPORT_TEMPO);
    const bool rate_changed = changed || t.first_block;
    track_persistent(known, changed, ti.has_beats_per_bar, ti.beats_per_bar, t.beats_per_bar,
                     TRANSPORT_BEATS_PER_BAR);
    if (ti.has_beat_unit && (!knows(known, TRANSPORT_BEAT_UNIT) || ti.beat_unit != t.beat_unit)) {
        t.beat_unit = ti.beat_unit;
        // Worked out once per beat unit rather than once per position.
        t.quarters_per_beat = 4.0 / ti.beat_unit;
        known |= TRANSPORT_BEAT_UNIT;
        changed = true;
    }
    track_momentary(known, changed, ti.has_beat, ti.beat, t.beat, TRANSPORT_BEAT);
    track_momentary(known, changed, ti.has_bar, ti.bar, t.bar, TRANSPORT_BAR);
    track_momentary(known, changed, ti.has_bar_beat, ti.bar_beat, t.bar_beat, TRANSPORT_BAR_BEAT);
    t.known = known;

    if (!changed && !t.first_block) return;

    // Stopped, the synced LFO runs at the plain tempo rate; rolling, at
    // tempo times speed (backwards for a negative speed). A new position
    // alone leaves the rate as it is.
    if (rate_changed) {
        t.rate_factor = t.speed != 0.0f ? t.speed : 1.0f;
        lfo_update_rate(e);
    }

    if (t.rolling) {
        // Song position in quarter notes.
        if (knows(known, TRANSPORT_BEAT | TRANSPORT_BEAT_UNIT)) {
            t.song_pos = t.beat * t.quarters_per_beat;
        } else if (knows(known, TRANSPORT_BAR | TRANSPORT_BAR_BEAT | TRANSPORT_BEATS_PER_BAR |
                                    TRANSPORT_BEAT_UNIT)) {
            const float beats = static_cast<float>(t.bar) * t.beats_per_bar + t.bar_beat;
            t.song_pos = t.quarters_per_beat * beats;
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
