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
    uint32_t known;
    bool rolling;
    float speed;
    float tempo;  // beats per minute
    double beat;
    float beats_per_bar;
    int32_t beat_unit;
    double quarters_per_beat;  // 4 / beat_unit, while the beat unit is known
    int64_t bar;
    float bar_beat;
    float rate_factor;  // multiplies the synced rate
    double song_pos;    // quarter notes waiting to set the phase; < 0: none
};

// Activate: the host forgotten, the next block applies whatever it says.
void transport_reset(Transport& t);

struct Engine;

// The rate rule: synced, the note rate at the tempo (times the transport
// speed while rolling); free, the free rate in Hz. Sets lfo.rate_hz; the
// next block beginning turns it into lfo.inc.
void lfo_update_rate(Engine& engine);

// Whether a block's time information can change what the tracker holds:
// the usual block of a host without a transport carries no field, and
// with nothing momentary known and the first block done it has nothing to
// track.
inline bool transport_has_news(const Transport& t, const TimeInfo& ti)
{
    constexpr uint32_t momentary = TRANSPORT_BEAT | TRANSPORT_BAR | TRANSPORT_BAR_BEAT;
    return ti.has_speed | ti.has_tempo | ti.has_beat | ti.has_beats_per_bar | ti.has_beat_unit |
           ti.has_bar | ti.has_bar_beat | ((t.known & momentary) != 0) | t.first_block;
}

// Block beginning, for a block that transport_has_news: tracks the block's
// time information and, when something changed (or on the first block
// after activate), applies speed and tempo, sets the LFO rate and, while
// rolling, queues the song position.
void transport_update(Engine& engine, const TimeInfo& time_info);
// Block beginning, for a queued song position (quarter notes) of at least
// 0: sets the synced LFO's phase. A negative one (count-in) keeps waiting.
void transport_apply_song_position(Engine& engine);
