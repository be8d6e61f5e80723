// The fast engine's moving-pedal path (engine/chunk.h), instantiated per
// processor build in lane_passes.cpp. The chunks go through as a pipeline:
// at step s the recurrences of three chunks run in one loop, the envelope
// and LFO phase of chunk s, the glides of chunk s - 1 and the ticks of chunk
// s - 2, so that their chains of dependent operations overlap; then the
// vector stages give chunk s its targets and chunk s - 1 its coefficients.
// Each chunk still passes its stages in order, so the results are those of
// the plain stage-by-stage order. Audio thread.
#pragma once

#include "engine/lane_stages.h"
#include "engine/sequential_steps.h"

namespace lane_passes {

using namespace sequential_steps;

// The chunk of a block a pipeline step works on: its buffer and length (0
// when the step has no such chunk).
struct ChunkSlot {
    Chunk* c;
    uint32_t offset;
    uint32_t len;
};

// The filters as the block's last sample left them.
LANES_INLINE void end_filters(BlockState& b, const Chunk& c, uint32_t n)
{
    const uint32_t i = n - 1;
    for (uint32_t f = 0; f < FORMANT_COUNT; ++f) {
        FormantFilter& filter = b.filters[f];
        filter.cutoff_target = c.cutoff_target[i][f];
        filter.q_target = c.q_target[i][f];
        filter.cutoff = c.cutoff[packed(i) + f];
        filter.q = c.q[packed(i) + f];
        filter.warp_ratio = c.warp_ratio[packed(i) + f];
        filter.g = c.g[packed(i) + f];
        filter.damping = fast_recip(filter.q);
        filter.damping_plus_g = c.damping_plus_g[packed(i) + f];
        filter.h = c.h[packed(i) + f];
    }
}

// The vector stage after the modulators: the chunk's position and vowel
// targets.
template <typename L>
LANES_INLINE void targets_stage(const Modulators& m, const BlockConstants& k, Chunk& c, uint32_t n)
{
    constexpr uint32_t lanes = lane_count<typename L::F>;
    modulators_pad(c, n);
    for (uint32_t i = 0; i < padded(n); i += lanes) lane_stages::targets<L>(m.lfo, k, c, i);
}

// The vector stage after the glides: the chunk's filter coefficients.
template <typename L>
LANES_INLINE void coefficients_stage(const BlockState& b, const Glides& g, Chunk& c, uint32_t n)
{
    constexpr uint32_t lanes = lane_count<typename L::F>;
    glides_pad(g, c, n);
    const uint32_t values = packed(n);
    for (uint32_t v = 0; v < values; v += lanes) lane_stages::coefficients<L>(b.filters[0], c, v);
    // The ticks' fourth lane reads one value past the chunk: where the lanes
    // above stopped short of it, it gets zeros to read.
    if (values % lanes == 0)
        c.warp_ratio[values] = c.g[values] = c.damping_plus_g[values] = c.h[values] = 0.0f;
}

// The block's end from its last chunk.
LANES_INLINE void block_end(BlockState& b, const Modulators& m, const Ticks& t, const Chunk& last,
                            uint32_t len)
{
    b.env_level = m.env;
    b.lfo = m.lfo;
    b.phase = last.phase[len - 1];
    b.lfo_offset = last.lfo_offset[len - 1];
    ticks_end(t, b);
    end_filters(b, last, len);
}

// Blocks of up to two short chunks (hosts often run 16 frames): the
// pipeline's steps (run_pipeline, with chunks of CHUNK_LANE_GROUP) written
// out, without the bookkeeping that costs a short block about 15 % of its
// instructions. The first chunk is full, the second holds the rest, if any.
template <typename L, typename Advance>
LANES_INLINE void run_short(BlockState& b, const BlockConstants& k, const float* in, float* out,
                            uint32_t n, Advance advance)
{
    const uint32_t n0 = n < CHUNK_LANE_GROUP ? n : CHUNK_LANE_GROUP, n1 = n - n0;
    Chunk c[2];
    Modulators m = {b.env_level, b.lfo};
    Glides g = glides_begin(b.filters);
    Ticks t = ticks_begin(b, k);
    for (uint32_t i = 0; i < n0; ++i) modulator_step(m, k, in, c[0], i, advance);
    targets_stage<L>(m, k, c[0], n0);
    for (uint32_t i = 0; i < n1; ++i) {
        modulator_step(m, k, in + n0, c[1], i, advance);
        glide_step(g, c[0], i);
    }
    for (uint32_t i = n1; i < n0; ++i) glide_step(g, c[0], i);
    if (n1) targets_stage<L>(m, k, c[1], n1);
    coefficients_stage<L>(b, g, c[0], n0);
    for (uint32_t i = 0; i < n1; ++i) {
        glide_step(g, c[1], i);
        tick_step(t, c[0], out, i);
    }
    for (uint32_t i = n1; i < n0; ++i) tick_step(t, c[0], out, i);
    if (n1 == 0) return block_end(b, m, t, c[0], n0);
    coefficients_stage<L>(b, g, c[1], n1);
    for (uint32_t i = 0; i < n1; ++i) tick_step(t, c[1], out + n0, i);
    block_end(b, m, t, c[1], n1);
}

template <typename L, typename Advance>
LANES_INLINE void run_pipeline(BlockState& b, const BlockConstants& k, const float* in, float* out,
                               uint32_t n, Advance advance)
{
    Chunk ring[3];
    // Short blocks in shorter chunks, so that they too fill the pipeline.
    const uint32_t chunk = n < 4 * CHUNK ? CHUNK_LANE_GROUP : CHUNK;
    const uint32_t chunks = (n + chunk - 1) / chunk;
    auto slot = [&](uint32_t step, uint32_t behind) {
        if (step < behind || step - behind >= chunks) return ChunkSlot{ring, 0, 0};
        const uint32_t j = step - behind, at = j * chunk;
        return ChunkSlot{&ring[j % 3], at, n - at < chunk ? n - at : chunk};
    };
    Modulators m = {b.env_level, b.lfo};
    Glides g = glides_begin(b.filters);
    Ticks t = ticks_begin(b, k);
    for (uint32_t s = 0; s < chunks + 2; ++s) {
        const ChunkSlot sm = slot(s, 0), sg = slot(s, 1), sk = slot(s, 2);
        const uint32_t most_mg = sm.len > sg.len ? sm.len : sg.len;
        const uint32_t most = most_mg > sk.len ? most_mg : sk.len;
        for (uint32_t i = 0; i < most; ++i) {
            if (i < sm.len) modulator_step(m, k, in + sm.offset, *sm.c, i, advance);
            if (i < sg.len) glide_step(g, *sg.c, i);
            if (i < sk.len) tick_step(t, *sk.c, out + sk.offset, i);
        }
        if (sm.len) targets_stage<L>(m, k, *sm.c, sm.len);
        if (sg.len) coefficients_stage<L>(b, g, *sg.c, sg.len);
    }
    const ChunkSlot last = slot(chunks - 1, 0);
    block_end(b, m, t, *last.c, last.len);
}

template <typename L, typename Advance>
LANES_INLINE void run_moving(BlockState& b, const BlockConstants& k, const float* in, float* out,
                             uint32_t n, Advance advance)
{
    if (n <= 2 * CHUNK_LANE_GROUP) {
        run_short<L>(b, k, in, out, n, advance);
    } else {
        run_pipeline<L>(b, k, in, out, n, advance);
    }
}

template <typename L>
LANES_INLINE void run_chunks(BlockState& b, const BlockConstants& k, const float* in, float* out,
                             uint32_t n)
{
    if (lfo_is_near(b.lfo)) {
        run_moving<L>(b, k, in, out, n, [](LfoRun& lfo) { return lfo_advance_near(lfo); });
    } else {
        run_moving<L>(b, k, in, out, n, [](LfoRun& lfo) { return lfo_advance(lfo); });
    }
}

}  // namespace lane_passes
