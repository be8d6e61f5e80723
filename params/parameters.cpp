#include "params/parameters.h"

namespace {

// Truncation toward zero into a signed 32-bit integer that saturates at the
// limits and maps NaN to 0, as a plain cast would be undefined for those.
int32_t saturating_trunc(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

float normalise_parameter(uint32_t row, float v)
{
    const ParameterInfo& info = parameter_table[row];
    float r;
    if (info.flags & PARAM_FLAG_INVERTED) {
        r = v > 0.0f ? 0.0f : 1.0f;
    } else if (info.flags & PARAM_FLAG_TOGGLE) {
        r = v > 0.0f ? 1.0f : 0.0f;
    } else if (info.flags & PARAM_FLAG_INTEGER) {
        const float half = v >= 0.0f ? 0.5f : -0.5f;  // NaN fails the test and takes -0.5
        r = static_cast<float>(saturating_trunc(v + half));
    } else {
        r = v;
    }
    // Both comparisons are false for NaN, so a NaN on a plain row passes through.
    if (r < info.min) return info.min;
    if (r > info.max) return info.max;
    return r;
}
