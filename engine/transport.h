// What the host says about time: the per-block TimeInfo the shell fills from
// its time:Position events, and the tracker that digests it once per block
// into the tempo, speed and song position the tempo-synced LFO follows.
// Audio thread.
#pragma once

#include <cstdint>

// What this block's time:Position events said; a field counts only when its
// `has_` flag is set.
struct TimeInfo {
    bool has_speed = false;
    bool has_tempo = false;
    bool has_beat = false;
    bool has_beats_per_bar = false;
    bool has_beat_unit = false;
    bool has_bar = false;
    bool has_bar_beat = false;
    float speed = 0;
    float tempo = 0;
    double beat = 0;
    float beats_per_bar = 0;
    int32_t beat_unit = 0;
    int64_t bar = 0;
    float bar_beat = 0;
};

// Bits of Transport::known.
constexpr uint32_t TRANSPORT_SPEED = 0x3;  // two bits, always set together
constexpr uint32_t TRANSPORT_TEMPO = 0x4;
constexpr uint32_t TRANSPORT_BEAT = 0x10;
constexpr uint32_t TRANSPORT_BEATS_PER_BAR = 0x20;
constexpr uint32_t TRANSPORT_BEAT_UNIT = 0x40;
constexpr uint32_t TRANSPORT_BAR = 0x80;
constexpr uint32_t TRANSPORT_BAR_BEAT = 0x100;

// The last values the host sent, and what the synced LFO follows. Speed,
// tempo, beats per bar and beat unit persist until the host sends another
// value; beat, bar and bar beat are known only in a block whose events
// carried them. Until the host says otherwise (and after a reset) the
// transport stands still at speed 1 and 120 beats per minute.
struct Transport {
    bool first_block;  // the next update applies even if nothing changed
    bool changed;
    uint32_t known;
    bool rolling;
    float speed;
    float tempo;  // beats per minute
    double beat;
    float beats_per_bar;
    int32_t beat_unit;
    int64_t bar;
    float bar_beat;
    float rate_factor;  // multiplies the synced rate
    double song_pos;    // quarter notes waiting to set the phase; < 0: none
};

// Activate: the host forgotten, the next block applies whatever it says.
void transport_reset(Transport& t);

struct Engine;

// The rate rule: synced, the note rate at the tempo (times the transport
// speed while rolling); free, the free rate in Hz. Sets lfo_rate_hz; the
// next block prologue turns it into lfo_inc.
void lfo_update_rate(Engine& engine);

// Block prologue: tracks the block's time information and, when something
// changed (or on the first block after activate), applies speed and tempo,
// sets the LFO rate and, while rolling, queues the song position.
void transport_update(Engine& engine, const TimeInfo& time_info);
// Block prologue, every block: a queued song position (quarter notes, >= 0)
// sets the synced LFO's phase; a negative one (count-in) keeps waiting.
void transport_apply_song_position(Engine& engine);
