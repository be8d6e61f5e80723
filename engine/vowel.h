// The vowel model: the pedal position morphs between the heel, (mid) and toe
// vowels, and each vowel's articulation gives three formant frequencies.
// Evaluated fresh every sample; the filters' 5 ms glide is the only
// smoothing between a position change and the sound. Audio thread.
#pragma once

#include "engine/filter.h"
#include "engine/numeric.h"

// Each field is its parameter / 100, so 0..1.
struct Vowel {
    float jaw;     // F1: 220 .. 900 Hz
    float tongue;  // F2: 650 .. 2400 Hz
    float color;   // F3: 2000 .. 3100 Hz
    float sex;     // sex and age: one scale factor 1.00 .. 1.45 for all three
    float age;
};

// Log-linear in the articulation: log2 of each formant's low end plus the
// value times log2(high / low).
constexpr float FORMANT_LOG2_SPAN[3] = {2.0324216f, 1.8845228f, 0.6322682f};
constexpr float FORMANT_LOG2_LOW[3] = {7.7813597f, 9.3442955f, 10.965784f};

// Fixed bandwidths of 80, 100 and 120 Hz: Q = centre / bandwidth.
constexpr float FORMANT_Q_PER_HZ[3] = {0.0125f, 0.01f, 0.008333334f};

// The sex and age scale, bilinear in m = 1 - sex and a = 1 - age: 1.0, 1.18,
// 1.35, 1.45 at the corners. T is float or a lane vector.
template <typename T>
NUMERIC_INLINE T sex_age_scale(T m, T a)
{
    return (1.0f + 0.17999995f * m) + a * ((0.10000002f * m + 0.35000002f) - 0.17999995f * m);
}

// One articulation value of the morph at pos (a position or lanes of
// them). With the mid vowel on, each half of the pedal travel uses the full
// 0..1 weight and pos 0.5 is exactly the mid vowel.
template <typename T>
NUMERIC_INLINE T vowel_morph(float heel, float mid, float toe, bool mid_enabled, T pos)
{
    if (!mid_enabled) return heel + pos * (toe - heel);
    const T u = 2.0f * pos;
    const T toe_half = mid + (u - 1.0f) * (toe - mid);
    const T heel_half = heel + u * (mid - heel);
    return u >= 1.0f ? toe_half : heel_half;
}

// Cutoff and Q targets of the three formants for the position pos (0..1).
// The articulation values lie in 0..1 (set_parameter holds them to their
// range), so every exponent lies between 7 and 12: fast_exp2_positive.
template <typename T>
NUMERIC_INLINE void vowel_targets(const Vowel& heel, const Vowel& mid, const Vowel& toe,
                                  bool mid_enabled, T pos, T (&cutoff)[3], T (&q)[3])
{
    auto morph = [&](float Vowel::*field) NUMERIC_INLINE_LAMBDA {
        return vowel_morph(heel.*field, mid.*field, toe.*field, mid_enabled, pos);
    };
    const T jaw = morph(&Vowel::jaw);
    const T tongue = morph(&Vowel::tongue);
    const T color = morph(&Vowel::color);
    const T f1 = fast_exp2_positive(jaw * FORMANT_LOG2_SPAN[0] + FORMANT_LOG2_LOW[0]);
    const T f2 = fast_exp2_positive(tongue * FORMANT_LOG2_SPAN[1] + FORMANT_LOG2_LOW[1]);
    const T f3 = fast_exp2_positive(color * FORMANT_LOG2_SPAN[2] + FORMANT_LOG2_LOW[2]);
    const T scale = sex_age_scale(1.0f - morph(&Vowel::sex), 1.0f - morph(&Vowel::age));
    const T f[3] = {f1, f2, f3};
    for (int i = 0; i < 3; ++i) {
        cutoff[i] = f[i] * scale;
        q[i] = cutoff[i] * FORMANT_Q_PER_HZ[i];
    }
}

// Sets cutoff and Q targets of the three formant filters for the position
// pos (0..1).
inline void vowel_model(FormantFilter (&filters)[3], const Vowel& heel, const Vowel& mid,
                        const Vowel& toe, bool mid_enabled, float pos)
{
    float cutoff[3], q[3];
    vowel_targets(heel, mid, toe, mid_enabled, pos, cutoff, q);
    for (int i = 0; i < 3; ++i) {
        filters[i].cutoff_target = cutoff[i];
        filters[i].q_target = q[i];
    }
}
