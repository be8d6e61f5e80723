// The vowel model: the pedal position morphs between the heel, (mid) and toe
// vowels, and each vowel's articulation gives three formant frequencies.
// Evaluated fresh every sample; the filters' 5 ms glide is the only
// smoothing between a position change and the sound. Audio thread.
#pragma once

#include "engine/filter.h"
#include "engine/lanes.h"

// Each field is its parameter / 100, so 0..1.
struct Vowel {
    float jaw;     // F1: 220 .. 900 Hz
    float tongue;  // F2: 650 .. 2400 Hz
    float color;   // F3: 2000 .. 3100 Hz
    float sex;     // sex and age: one scale factor 1.00 .. 1.45 for all three
    float age;
};

inline Vowel vowel_lerp(const Vowel& from, const Vowel& to, float w)
{
    return Vowel{
        from.jaw + w * (to.jaw - from.jaw),
        from.tongue + w * (to.tongue - from.tongue),
        from.color + w * (to.color - from.color),
        from.sex + w * (to.sex - from.sex),
        from.age + w * (to.age - from.age),
    };
}

// Log-linear in the articulation: log2 of each formant's low end plus the
// value times log2(high / low).
constexpr float FORMANT_LOG2_SPAN[3] = {2.0324216f, 1.8845228f, 0.6322682f};
constexpr float FORMANT_LOG2_LOW[3] = {7.7813597f, 9.3442955f, 10.965784f};

// Fixed bandwidths of 80, 100 and 120 Hz: Q = centre / bandwidth.
constexpr float FORMANT_Q_PER_HZ[3] = {0.0125f, 0.01f, 0.008333334f};

// The sex and age scale, bilinear in m = 1 - sex and a = 1 - age: 1.0, 1.18,
// 1.35, 1.45 at the corners. T is float or a lane vector.
template <typename T>
LANES_INLINE T sex_age_scale(T m, T a)
{
    return (1.0f + 0.17999995f * m) + a * ((0.10000002f * m + 0.35000002f) - 0.17999995f * m);
}

// Sets cutoff and Q targets of the three formant filters for the position
// pos (0..1). With the mid vowel on, each half of the pedal travel uses the
// full 0..1 weight and pos 0.5 is exactly the mid vowel.
inline void vowel_model(FormantFilter (&filters)[3], const Vowel& heel, const Vowel& mid,
                        const Vowel& toe, bool mid_enabled, float pos)
{
    Vowel v;
    if (!mid_enabled) {
        v = vowel_lerp(heel, toe, pos);
    } else {
        const float u = 2.0f * pos;
        v = u >= 1.0f ? vowel_lerp(mid, toe, u - 1.0f) : vowel_lerp(heel, mid, u);
    }

    const float f1 = fast_exp2(v.jaw * FORMANT_LOG2_SPAN[0] + FORMANT_LOG2_LOW[0]);
    const float f2 = fast_exp2(v.tongue * FORMANT_LOG2_SPAN[1] + FORMANT_LOG2_LOW[1]);
    const float f3 = fast_exp2(v.color * FORMANT_LOG2_SPAN[2] + FORMANT_LOG2_LOW[2]);
    const float scale = sex_age_scale(1.0f - v.sex, 1.0f - v.age);
    filters[0].cutoff_target = f1 * scale;
    filters[0].q_target = filters[0].cutoff_target * FORMANT_Q_PER_HZ[0];
    filters[1].cutoff_target = f2 * scale;
    filters[1].q_target = filters[1].cutoff_target * FORMANT_Q_PER_HZ[1];
    filters[2].cutoff_target = f3 * scale;
    filters[2].q_target = filters[2].cutoff_target * FORMANT_Q_PER_HZ[2];
}
