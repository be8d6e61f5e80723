// The engine's part of one block, scheduled for speed; the same bits as
// engine_run_reference. A still pedal (no modulation, filters settled) runs
// as one plain loop. Otherwise the block goes through in chunks, stage by
// stage (engine/chunk.h): envelope and LFO phase, then positions and vowel
// targets in vector lanes, then the cutoff and Q glides, then the filter
// coefficients in vector lanes, then the ticks, mix and bypass. Audio
// thread: no allocation, no locks, no library calls.

#include "engine/block.h"
#include "engine/chunk.h"
#include "engine/envelope.h"
#include "engine/lfo.h"

namespace {

// The recurrences' states, carried from chunk to chunk in locals: the
// output buffer may alias any float, so values kept in the engine would be
// reloaded after every store.
struct BlockState {
    float env_level;
    float mix;
    float bypass;
    float phase;  // the LFO output phase of the latest sample
    LfoRun lfo;
    FormantFilter filters[FORMANT_COUNT];
    FilterState states[FORMANT_COUNT];
};

struct BlockConstants {
    float env_rise, env_fall;
    float mix_coef, mix_target;
    float bypass_coef, bypass_target;
    PositionConstants position;
};

BlockState block_begin(const Engine& e)
{
    BlockState b;
    b.env_level = e.env_level;
    b.mix = e.mix_smoother.current;
    b.bypass = e.bypass_smoother.current;
    b.phase = 0.0f;
    b.lfo = lfo_run_begin(e.lfo_inc, e.lfo_phase_offset, e.lfo_synced, e.lfo_knee, e.lfo_shape,
                          e.lfo_phase_acc, e.lfo_random, e.rng_state);
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        b.filters[k] = e.formant_filters[k];
        b.states[k] = e.filter_states[k];
    }
    return b;
}

BlockConstants block_constants(const Engine& e, const LfoRun& lfo)
{
    BlockConstants k;
    k.env_rise = e.env_smoother.rise_coef;
    k.env_fall = e.env_smoother.fall_coef;
    k.mix_coef = e.mix_smoother.smoother.rise_coef;
    k.mix_target = e.mix_smoother.target;
    k.bypass_coef = e.bypass_smoother.smoother.rise_coef;
    k.bypass_target = e.bypass_smoother.target;
    PositionConstants& p = k.position;
    p.pedal = e.pedal;
    p.env_scale = e.env_gate * e.env_depth;
    p.lfo_scale = e.lfo_gate * e.lfo_depth;
    p.lfo_shift = e.lfo_shift;
    p.knee = lfo.knee;
    p.rise_scale = lfo.rise_scale;
    p.fall_scale = lfo.fall_scale;
    p.shape = lfo.shape;
    p.mid_enabled = e.mid_enabled;
    p.heel = e.vowel_heel;
    p.mid = e.vowel_mid;
    p.toe = e.vowel_toe;
    return k;
}

// The two gain smoothers, held in locals for a loop (see BlockState).
struct Gains {
    float mix;
    float bypass;
};

// Mix and bypass of one sample: the last two steps of the chain.
inline float mix_and_bypass(Gains& g, const BlockConstants& k, float x, float y)
{
    g.mix = k.mix_target + k.mix_coef * (g.mix - k.mix_target);
    const float wet = x + g.mix * (y - x);
    g.bypass = k.bypass_target + k.bypass_coef * (g.bypass - k.bypass_target);
    return x + g.bypass * (wet - x);
}

// Nothing moves the position and the filters sit on the targets it gives:
// the coefficients stay as they are for the whole block. The filters take
// the targets either way.
bool pedal_still(BlockState& b, const BlockConstants& k, const Engine& e)
{
    const PositionConstants& p = k.position;
    if (p.env_scale != 0.0f || p.lfo_scale != 0.0f) return false;
    FormantFilter aimed[FORMANT_COUNT] = {b.filters[0], b.filters[1], b.filters[2]};
    vowel_model(aimed, e.vowel_heel, e.vowel_mid, e.vowel_toe, e.mid_enabled,
                clamp_position(p.pedal));
    for (const FormantFilter& f : aimed)
        if (f.cutoff != f.cutoff_target || f.q != f.q_target) return false;
    for (uint32_t i = 0; i < FORMANT_COUNT; ++i) b.filters[i] = aimed[i];
    return true;
}

void run_still(BlockState& b, const BlockConstants& k, const float* in, float* out,
               uint32_t n)
{
    float env = b.env_level;
    LfoRun lfo = b.lfo;
    const FormantFilter f0 = b.filters[0], f1 = b.filters[1], f2 = b.filters[2];
    FilterState s0 = b.states[0], s1 = b.states[1], s2 = b.states[2];
    float p = b.phase;
    Gains gains = {b.mix, b.bypass};
    for (uint32_t i = 0; i < n; ++i) {
        const float x = finite_or_silence(in[i]);
        env = envelope_step(env, x, k.env_rise, k.env_fall);
        p = lfo_advance(lfo);
        const float y = filter_tick(f0, s0, x) + F2_GAIN * filter_tick(f1, s1, x) +
                        F3_GAIN * filter_tick(f2, s2, x);
        out[i] = mix_and_bypass(gains, k, x, y);  // `in` is not read after this
    }
    b.mix = gains.mix;
    b.bypass = gains.bypass;
    b.env_level = env;
    b.lfo = lfo;
    b.phase = p;
    b.states[0] = s0;
    b.states[1] = s1;
    b.states[2] = s2;
}

// Repeats a[n - 1] up to the next whole lane group, so the vector stages
// read defined values.
uint32_t pad_tail(float* a, uint32_t n)
{
    const uint32_t padded = (n + CHUNK_LANE_GROUP - 1) / CHUNK_LANE_GROUP * CHUNK_LANE_GROUP;
    for (uint32_t i = n; i < padded; ++i) a[i] = a[n - 1];
    return padded;
}

void chunk_modulators(BlockState& b, const BlockConstants& k, const float* in, Chunk& c,
                      uint32_t n)
{
    float env = b.env_level;
    LfoRun lfo = b.lfo;
    for (uint32_t i = 0; i < n; ++i) {
        const float x = finite_or_silence(in[i]);
        c.x[i] = x;
        env = envelope_step(env, x, k.env_rise, k.env_fall);
        c.env[i] = env;
        c.phase[i] = lfo_advance(lfo);
        c.random[i] = lfo.random;
    }
    b.env_level = env;
    b.lfo = lfo;
    b.phase = c.phase[n - 1];
    pad_tail(c.env, n);
    pad_tail(c.phase, n);
    pad_tail(c.random, n);
}

// One glide step toward the target and the snap onto it (engine/filter.h).
// A settled value stays: the step from the target is the target.
inline float glide(float value, float target, float coef, float snap_threshold)
{
    const float v = target + coef * (value - target);
    const float d = v - target;
    return d * d <= snap_threshold ? target : v;
}

// The six glides (cutoff and Q of each formant) side by side.
void chunk_glides(FormantFilter (&filters)[FORMANT_COUNT], Chunk& c, uint32_t n)
{
    float cutoff[FORMANT_COUNT], q[FORMANT_COUNT], coef[FORMANT_COUNT], snap_sq[FORMANT_COUNT];
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        cutoff[k] = filters[k].cutoff;
        q[k] = filters[k].q;
        coef[k] = filters[k].smoother.rise_coef;
        snap_sq[k] = filters[k].smoother.snap_sq;
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
            const float ct = c.cutoff_target[k][i];
            // Relative for the cutoff (within 0.1 %), absolute for Q.
            cutoff[k] = glide(cutoff[k], ct, coef[k], ct * ct * snap_sq[k]);
            q[k] = glide(q[k], c.q_target[k][i], coef[k], snap_sq[k]);
            c.cutoff[k][i] = cutoff[k];
            c.q[k][i] = q[k];
        }
    }
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        filters[k].cutoff = cutoff[k];
        filters[k].q = q[k];
        pad_tail(c.cutoff[k], n);
        pad_tail(c.q[k], n);
    }
}

void chunk_output(BlockState& b, const BlockConstants& k, const Chunk& c, float* out,
                  uint32_t n)
{
    FilterState s0 = b.states[0], s1 = b.states[1], s2 = b.states[2];
    Gains gains = {b.mix, b.bypass};
    for (uint32_t i = 0; i < n; ++i) {
        const float x = c.x[i];
        const float b1 = svf_tick(s0, x, c.warp_ratio[0][i], c.g[0][i], c.damping_plus_g[0][i],
                                  c.h[0][i], c.cutoff[0][i]);
        const float b2 = svf_tick(s1, x, c.warp_ratio[1][i], c.g[1][i], c.damping_plus_g[1][i],
                                  c.h[1][i], c.cutoff[1][i]);
        const float b3 = svf_tick(s2, x, c.warp_ratio[2][i], c.g[2][i], c.damping_plus_g[2][i],
                                  c.h[2][i], c.cutoff[2][i]);
        out[i] = mix_and_bypass(gains, k, x, b1 + F2_GAIN * b2 + F3_GAIN * b3);
    }
    b.mix = gains.mix;
    b.bypass = gains.bypass;
    b.states[0] = s0;
    b.states[1] = s1;
    b.states[2] = s2;
}

// The filters as the chunk's last sample left them.
void chunk_end_filters(BlockState& b, const Chunk& c, uint32_t n)
{
    const uint32_t i = n - 1;
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        FormantFilter& f = b.filters[k];
        f.cutoff_target = c.cutoff_target[k][i];
        f.q_target = c.q_target[k][i];
        f.warp_ratio = c.warp_ratio[k][i];
        f.g = c.g[k][i];
        f.damping = c.damping[k][i];
        f.damping_plus_g = c.damping_plus_g[k][i];
        f.h = c.h[k][i];
    }
}

void run_chunks(BlockState& b, const BlockConstants& k, const float* in, float* out,
                uint32_t n, SimdLevel level)
{
    Chunk c;
    for (uint32_t at = 0; at < n; at += CHUNK) {
        const uint32_t len = n - at < CHUNK ? n - at : CHUNK;
        const uint32_t padded = (len + CHUNK_LANE_GROUP - 1) / CHUNK_LANE_GROUP * CHUNK_LANE_GROUP;
        chunk_modulators(b, k, in + at, c, len);
        chunk_targets(k.position, c, padded, level);
        chunk_glides(b.filters, c, len);
        chunk_coefficients(b.filters, c, padded, level);
        chunk_output(b, k, c, out + at, len);
        chunk_end_filters(b, c, len);
    }
}

// The output values of the block's last sample, from the states it left,
// computed as the per-sample chain computes them.
void publish_outputs(Engine& e, const BlockState& b, const PositionConstants& p)
{
    const float w = lfo_waveform(lfo_skew(b.lfo, b.phase), b.lfo.shape, b.lfo.random);
    const float env_offset = p.env_scale * b.env_level;
    const float lfo_offset = p.lfo_scale * (w + p.lfo_shift);
    e.outputs[0] = clamp_position((p.pedal + env_offset) + lfo_offset) * 100.0f;
    e.outputs[1] = b.phase;
    e.outputs[2] = lfo_offset;
    e.outputs[3] = env_offset;
}

void block_end(Engine& e, const BlockState& b)
{
    e.env_level = b.env_level;
    e.mix_smoother.current = b.mix;
    e.bypass_smoother.current = b.bypass;
    e.lfo_phase_acc = b.lfo.phase_acc;
    e.lfo_random = b.lfo.random;
    e.rng_state = b.lfo.rng_state;
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k) {
        e.formant_filters[k] = b.filters[k];
        e.filter_states[k] = b.states[k];
    }
}

}  // namespace

void engine_run(Engine& e, const TimeInfo& time_info, const float* in, float* out,
                uint32_t sample_count)
{
    engine_block_prologue(e, time_info);
    if (sample_count == 0) return;

    BlockState b = block_begin(e);
    const BlockConstants k = block_constants(e, b.lfo);
    if (pedal_still(b, k, e)) {
        run_still(b, k, in, out, sample_count);
    } else {
        run_chunks(b, k, in, out, sample_count, e.simd_level);
    }
    block_end(e, b);
    publish_outputs(e, b, k.position);
}
