// The fast engine's three block paths (engine/fast/chunk.h), instantiated
// per processor build in dispatch.cpp.
//
// A moving pedal goes through as a pipeline of chunks: at step s the
// recurrences of three chunks run in one loop, the envelope and LFO phase of
// chunk s, the glides of chunk s - 1 and the ticks of chunk s - 2, so that
// their chains of dependent operations overlap; around that loop the vector
// stages give chunk s its sanitised input and then its targets, chunk s - 1
// its coefficients and chunk s - 2 its output samples. Each chunk still
// passes its stages in order, so the results are those of the plain
// stage-by-stage order.
//
// A still pedal (nothing modulates it, the filters sit on its targets) keeps
// its coefficients for the whole block: per chunk, the input stage, the
// ticks, the envelope and LFO phase, and the output stage. A pinned pedal
// (modulated, but held at an end whose targets the filters sit on) does the
// same while each chunk's positions stay at that end. Audio thread.
#pragma once

#include <cstddef>

#include "engine/fast/vector_stages.h"
#include "engine/fast/recurrences.h"

namespace pipeline {

using namespace recurrences;

// The chunk of a block a pipeline step works on: its buffer and length (0
// when the step has no such chunk).
struct ChunkSlot {
    Chunk* c;
    uint32_t offset;
    uint32_t len;
};

// The filters as the block's last sample left them: `cutoff` and `q` hold
// its cutoff and Q (whose reciprocals are taken side by side), the chunk the
// rest. A packed row's fourth lane is the next sample's first formant: it
// takes the first's value again.
LANES_INLINE void end_filters(Formants& f, const Chunk& c, uint32_t n, F4 cutoff, F4 q)
{
    const uint32_t i = n - 1, at = packed(i);
    store_formant_row(f.cutoff_target, lanes_load<F4>(c.cutoff_target[i]));
    store_formant_row(f.q_target, lanes_load<F4>(c.q_target[i]));
    store_formant_row(f.cutoff, cutoff);
    store_formant_row(f.q, q);
    store_formant_row(f.damping, fast_recip(q));
    store_formant_row(f.warp_ratio, fourth_as_first(lanes_load<F4>(c.warp_ratio + at)));
    store_formant_row(f.g, fourth_as_first(lanes_load<F4>(c.g + at)));
    store_formant_row(f.damping_plus_g, fourth_as_first(lanes_load<F4>(c.damping_plus_g + at)));
    store_formant_row(f.h, fourth_as_first(lanes_load<F4>(c.h + at)));
}

// The vector stage before the recurrences: the chunk's sanitised input and
// its magnitude, for the envelope.
// The lanes never read past the block's end; its last partial group goes
// one sample at a time.
template <typename L>
LANES_INLINE void input_stage(const float* in, Chunk& c, uint32_t n)
{
    using V = typename L::F;
    constexpr uint32_t lanes = lane_count<V>;
    uint32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const V x = vector_stages::sanitised<L>(lanes_load<V>(in + i));
        lanes_store(c.x + i, x);
        lanes_store(c.x_abs + i, abs_f(x));
    }
    for (; i < n; ++i) {
        c.x[i] = sanitised_input(in[i]);
        c.x_abs[i] = abs_f(c.x[i]);
    }
}

// The vector stage after the ticks: the chunk's output samples. The lanes
// past the block's end compute from whatever the chunk holds there and are
// not stored.
template <typename L>
LANES_INLINE void output_stage(SmoothedGain& mix, SmoothedGain& bypass, bool gains_settled,
                               Chunk& c, float* out, uint32_t n)
{
    using V = typename L::F;
    constexpr uint32_t lanes = lane_count<V>;
    if (!gains_settled) gain_steps(mix, bypass, c, n);
    for (uint32_t i = 0; i < n; i += lanes) {
        const V y = gains_settled
                        ? vector_stages::mixed_output<L, false>(c, i, mix.current, bypass.current)
                        : vector_stages::mixed_output<L, true>(c, i, mix.current, bypass.current);
        if (i + lanes <= n) {
            lanes_store(out + i, y);
        } else {
            for (uint32_t j = 0; j < n - i; ++j) out[i + j] = y[j];
        }
    }
}

// The vector stage after the modulators: the chunk's position and vowel
// targets.
template <typename L>
LANES_INLINE void targets_stage(const Lfo& lfo, float env_scale, const Pedal& pedal, Chunk& c,
                                uint32_t n)
{
    constexpr uint32_t lanes = lane_count<typename L::F>;
    modulators_pad(c, n);
    for (uint32_t i = 0; i < padded(n); i += lanes)
        vector_stages::targets<L>(lfo, env_scale, pedal, c, i);
}

// The vector stage after the glides: the chunk's filter coefficients, from
// sample-rate constants the three filters share.
template <typename L>
LANES_INLINE void coefficients_stage(const Formants& f, F4 cutoff, F4 q, Chunk& c,
                                     uint32_t n)
{
    constexpr uint32_t lanes = lane_count<typename L::F>;
    glides_pad(cutoff, q, c, n);
    const uint32_t values = packed(n);
    for (uint32_t v = 0; v < values; v += lanes)
        vector_stages::coefficients<L>(f, c, v);
    // The ticks' fourth lane reads one value past the chunk: where the lanes
    // above stopped short of it, it gets zeros to read.
    if (values % lanes == 0)
        c.warp_ratio[values] = c.g[values] = c.damping_plus_g[values] = c.h[values] = 0.0f;
}

// The pipeline over chunks of `chunk` samples. With `max_chunks` (not 0) the
// block has at most that many: the compiler then unrolls the steps and
// drops most of the bookkeeping, which a short block would otherwise feel.
template <typename L, uint32_t chunk, uint32_t max_chunks, typename Advance>
LANES_INLINE void run_pipeline(Engine& e, const float* in, float* out, uint32_t n,
                               Advance advance)
{
    Envelope env = e.envelope;
    Lfo lfo = e.lfo;
    const Pedal pedal = e.pedal;
    SmoothedGain mix = e.mix, bypass = e.bypass;
    const bool settled = mix.settled && bypass.settled;
    Formants& f = e.formants;
    F4 cutoff = formant_row(f.cutoff);
    F4 q = formant_row(f.q);
    const F4 coef = splat<F4>(f.smoother.rise_coef);
    const F4 snap_sq = splat<F4>(f.smoother.snap_sq);
    StateLanes t = state_lanes(f);

    constexpr uint32_t ring_size = max_chunks != 0 && max_chunks < 3 ? max_chunks : 3;
    Chunk ring[ring_size];
    const uint32_t chunks = (n + chunk - 1) / chunk;
    const uint32_t steps = max_chunks != 0 ? max_chunks + 2 : chunks + 2;
    auto slot = [&](uint32_t step, uint32_t behind) {
        if (step < behind || step - behind >= chunks) return ChunkSlot{ring, 0, 0};
        const uint32_t j = step - behind, at = j * chunk;
        return ChunkSlot{&ring[j % ring_size], at, n - at < chunk ? n - at : chunk};
    };
    for (uint32_t s = 0; s < steps; ++s) {
        const ChunkSlot sm = slot(s, 0), sg = slot(s, 1), sk = slot(s, 2);
        if (sm.len) input_stage<L>(in + sm.offset, *sm.c, sm.len);
        const uint32_t most_mg = sm.len > sg.len ? sm.len : sg.len;
        const uint32_t most = most_mg > sk.len ? most_mg : sk.len;
        if (sm.len == chunk && sg.len == chunk && sk.len == chunk) {
            // The steady state: three whole chunks, no checks per sample.
            for (uint32_t i = 0; i < chunk; ++i) {
                modulator_step(env, lfo, *sm.c, i, advance);
                glide_step(cutoff, q, coef, snap_sq, *sg.c, i);
                tick_step(t, *sk.c, i);
            }
        } else if (max_chunks != 0) {
            // A short block's filling and draining: each recurrence over its
            // own chunk, without checks per sample; the chains are too
            // short for overlapping them to gain much.
            for (uint32_t i = 0; i < sm.len; ++i) modulator_step(env, lfo, *sm.c, i, advance);
            for (uint32_t i = 0; i < sg.len; ++i) glide_step(cutoff, q, coef, snap_sq, *sg.c, i);
            for (uint32_t i = 0; i < sk.len; ++i) tick_step(t, *sk.c, i);
        } else {
            for (uint32_t i = 0; i < most; ++i) {
                if (i < sm.len) modulator_step(env, lfo, *sm.c, i, advance);
                if (i < sg.len) glide_step(cutoff, q, coef, snap_sq, *sg.c, i);
                if (i < sk.len) tick_step(t, *sk.c, i);
            }
        }
        if (sm.len) targets_stage<L>(lfo, env.scale, pedal, *sm.c, sm.len);
        if (sg.len) coefficients_stage<L>(f, cutoff, q, *sg.c, sg.len);
        if (sk.len) output_stage<L>(mix, bypass, settled, *sk.c, out + sk.offset, sk.len);
    }
    const ChunkSlot last = slot(chunks - 1, 0);
    lfo.phase = last.c->phase[last.len - 1];
    lfo.offset = last.c->lfo_offset[last.len - 1];
    e.envelope.level = env.level;
    lfo_keep_states(e.lfo, lfo);
    e.mix.current = mix.current;
    e.bypass.current = bypass.current;
    // The ticks' fourth lane ran on the packed rows' spill-over.
    store_state_lanes(StateLanes{fourth_as_first(t.hp), fourth_as_first(t.lp),
                                 fourth_as_first(t.bp), fourth_as_first(t.prev_cutoff)},
                      f);
    end_filters(f, *last.c, last.len, cutoff, q);
}

template <typename L, typename Advance>
LANES_INLINE void run_moving(Engine& e, const float* in, float* out, uint32_t n, Advance advance)
{
    // Short blocks in shorter chunks, so that they too fill the pipeline:
    // up to 64 samples in chunks of 16 (a block of 64 reaches the steady
    // state), up to 16 in chunks of 8 with a compile-time bound of one or
    // two chunks.
    if (n <= CHUNK_LANE_GROUP) {
        run_pipeline<L, CHUNK_LANE_GROUP, 1>(e, in, out, n, advance);
    } else if (n <= 2 * CHUNK_LANE_GROUP) {
        run_pipeline<L, CHUNK_LANE_GROUP, 2>(e, in, out, n, advance);
    } else if (n <= 2 * CHUNK) {
        run_pipeline<L, 2 * CHUNK_LANE_GROUP, 0>(e, in, out, n, advance);
    } else {
        run_pipeline<L, CHUNK, 0>(e, in, out, n, advance);
    }
}

// The still path's chunks: short, so that the processor overlaps the input
// and output stages with the ticks' chain of dependent operations.
constexpr uint32_t STILL_CHUNK = CHUNK_LANE_GROUP;

// The still pedal's block: the coefficients stay. The ticks' previous gain
// is warp_ratio x the previous sample's cutoff, from the second sample on
// the product g holds (the same two factors). The envelope and the LFO
// phase run in a loop of their own, so that the ticks' loop keeps its
// states in registers. With `last_offset` the LFO's share of the position
// at the block's last sample follows its phase, before the last output
// samples (run_held).
template <typename L, bool last_offset, typename Advance>
LANES_INLINE void run_still(Engine& e, const float* in, float* out, uint32_t n, Advance advance)
{
    Formants& f = e.formants;
    const F4 warp_ratio = formant_row(f.warp_ratio), g = formant_row(f.g);
    const F4 damping_plus_g = formant_row(f.damping_plus_g), h = formant_row(f.h);
    Chunk c;
    Envelope env = e.envelope;
    Lfo lfo = e.lfo;
    SmoothedGain mix = e.mix, bypass = e.bypass;
    const bool settled = mix.settled && bypass.settled;
    StateLanes t = state_lanes(f);
    for (uint32_t at = 0; at < n; at += STILL_CHUNK) {
        const uint32_t len = n - at < STILL_CHUNK ? n - at : STILL_CHUNK;
        input_stage<L>(in + at, c, len);
        uint32_t i = 0;
        if (at == 0) {
            lanes_store(c.bp[0], tick_formants(t, c.x[0], warp_ratio * t.prev_cutoff, g,
                                               damping_plus_g, h));
            i = 1;
        }
        // A whole chunk's count known, the ticks go without checks between them.
        auto ticks = [&](uint32_t end) LANES_INLINE_LAMBDA {
            for (; i < end; ++i)
                lanes_store(c.bp[i], tick_formants(t, c.x[i], g, g, damping_plus_g, h));
        };
        if (len == STILL_CHUNK) ticks(STILL_CHUNK);
        else ticks(len);
        for (uint32_t j = 0; j < len; ++j) {
            env.level = envelope_step(env.level, c.x_abs[j], env.smoother.rise_coef,
                                      env.smoother.fall_coef);
            lfo.phase = advance(lfo);
        }
        if (last_offset && at + len == n) lfo.offset = lfo_offset_at_phase(lfo);
        output_stage<L>(mix, bypass, settled, c, out + at, len);
    }
    e.envelope.level = env.level;
    lfo_keep_states(e.lfo, lfo);
    e.mix.current = mix.current;
    e.bypass.current = bypass.current;
    store_formant_row(f.hp, t.hp);
    store_formant_row(f.lp, t.lp);
    store_formant_row(f.bp, t.bp);
    memcpy(f.prev_cutoff, f.cutoff, sizeof f.prev_cutoff);
}

// The pinned path's chunks: whole ones, so that the modulators' and the
// positions' work per chunk overlaps with more of the ticks' chain.
constexpr uint32_t PINNED_CHUNK = CHUNK;

// A pinned pedal's block: the envelope or the LFO holds the position at
// the end `end` (0 or 1), whose targets the filters sit on, so that the
// coefficients stay as on the still path. Each chunk's positions are checked
// before its ticks run; at the first chunk that leaves the end, the block
// stops there with the states as they were before it. Returns the samples
// done.
template <typename L, typename Advance>
LANES_INLINE uint32_t run_pinned(Engine& e, const float* in, float* out, uint32_t n, float end,
                                 Advance advance)
{
    using V = typename L::F;
    constexpr uint32_t lanes = lane_count<V>;
    Formants& f = e.formants;
    const F4 warp_ratio = formant_row(f.warp_ratio), g = formant_row(f.g);
    const F4 damping_plus_g = formant_row(f.damping_plus_g), h = formant_row(f.h);
    Chunk c;
    Envelope env = e.envelope;
    Lfo lfo = e.lfo;
    const float pedal = e.pedal.position;
    SmoothedGain mix = e.mix, bypass = e.bypass;
    const bool settled = mix.settled && bypass.settled;
    StateLanes t = state_lanes(f);
    uint32_t at = 0;
    for (; at < n; at += PINNED_CHUNK) {
        const uint32_t len = n - at < PINNED_CHUNK ? n - at : PINNED_CHUNK;
        input_stage<L>(in + at, c, len);
        // What a chunk that leaves the end takes back. Only the states that
        // advance, kept apart: whole structs saved and restored here went
        // through memory every sample.
        const float env_before = env.level;
        const float acc_before = lfo.phase_acc, random_before = lfo.random;
        const uint64_t rng_before = lfo.rng_state;
        const StateLanes t_before = t;
        // The ticks run beside the modulators, whose chains of dependent
        // operations are apart from theirs.
        for (uint32_t i = 0; i < len; ++i) {
            env.level = envelope_step(env.level, c.x_abs[i], env.smoother.rise_coef,
                                      env.smoother.fall_coef);
            c.env[i] = env.level;
            c.phase[i] = advance(lfo);
            c.random[i] = lfo.random;
            const F4 g_prev = at + i == 0 ? warp_ratio * t.prev_cutoff : g;
            lanes_store(c.bp[i], tick_formants(t, c.x[i], g_prev, g, damping_plus_g, h));
        }
        modulators_pad(c, len);
        typename L::I off_end = {};
        for (uint32_t i = 0; i < padded(len); i += lanes)
            off_end |= vector_stages::positions<L>(lfo, env.scale, pedal, c, i) != end;
        bool leaves = false;
        for (uint32_t j = 0; j < lanes; ++j) leaves |= off_end[j] != 0;
        if (leaves) {
            env.level = env_before;
            lfo.phase_acc = acc_before;
            lfo.random = random_before;
            lfo.rng_state = rng_before;
            t = t_before;
            break;
        }
        output_stage<L>(mix, bypass, settled, c, out + at, len);
        lfo.phase = c.phase[len - 1];
        lfo.offset = c.lfo_offset[len - 1];
    }
    if (at != 0) t.prev_cutoff = formant_row(f.cutoff);
    e.envelope.level = env.level;
    lfo_keep_states(e.lfo, lfo);
    e.mix.current = mix.current;
    e.bypass.current = bypass.current;
    store_state_lanes(t, f);
    return at < n ? at : n;
}

// The LFO's advance, chosen once per block: its shortcuts where they give
// its results (engine/lfo.h). The lambdas here are inlined by force: one
// left out of line would be built for the baseline processor, not for the
// lanes of its caller.
template <typename Run>
LANES_INLINE void with_lfo_advance(const Lfo& lfo, Run run)
{
    if (lfo_is_forward(lfo) && (!lfo.synced || lfo_offset_is_none(lfo))) {
        run([](Lfo& l) LANES_INLINE_LAMBDA { return lfo_advance_forward<false>(l); });
    } else if (lfo_is_forward(lfo)) {
        run([](Lfo& l) LANES_INLINE_LAMBDA { return lfo_advance_forward<true>(l); });
    } else if (lfo_is_near(lfo)) {
        run([](Lfo& l) LANES_INLINE_LAMBDA { return lfo_advance_near(l); });
    } else {
        run([](Lfo& l) LANES_INLINE_LAMBDA { return lfo_advance(l); });
    }
}

template <typename L>
LANES_INLINE void run_chunks(Engine& e, const float* in, float* out, uint32_t n)
{
    with_lfo_advance(e.lfo, [&](auto advance) LANES_INLINE_LAMBDA {
        run_moving<L>(e, in, out, n, advance);
    });
}

template <typename L, bool last_offset>
LANES_INLINE void run_still(Engine& e, const float* in, float* out, uint32_t n)
{
    with_lfo_advance(e.lfo, [&](auto advance) LANES_INLINE_LAMBDA {
        run_still<L, last_offset>(e, in, out, n, advance);
    });
}

template <typename L>
LANES_INLINE uint32_t run_pinned(Engine& e, const float* in, float* out, uint32_t n, float end)
{
    uint32_t done = 0;
    with_lfo_advance(e.lfo, [&](auto advance) LANES_INLINE_LAMBDA {
        done = run_pinned<L>(e, in, out, n, end, advance);
    });
    return done;
}

}  // namespace pipeline
