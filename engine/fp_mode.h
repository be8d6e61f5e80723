// Denormal flushing for the duration of one run call: decaying filter
// states and smoothers would otherwise reach denormal numbers, which are
// slow on many processors. Reads and writes the floating-point control
// register directly (no system call). Audio thread.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

// The caller's floating-point control state.
struct FpMode {
    uint64_t saved;
};

#if defined(__x86_64__)
// MXCSR: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
constexpr uint32_t FP_MODE_DENORMAL_BITS = 0x8040;
#elif defined(__aarch64__)
// FPCR: flush-to-zero (bit 24) makes denormal inputs and results zero.
constexpr uint64_t FP_MODE_DENORMAL_BITS = 1ull << 24;
#endif

// Saves the caller's control state and switches denormal flushing on.
inline FpMode fp_mode_flush_denormals()
{
    FpMode mode{0};
#if defined(__x86_64__)
    mode.saved = _mm_getcsr();
    _mm_setcsr(static_cast<uint32_t>(mode.saved) | FP_MODE_DENORMAL_BITS);
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    mode.saved = fpcr;
    fpcr |= FP_MODE_DENORMAL_BITS;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
#endif
    return mode;
}

// Puts the caller's state back. On x86-64 only the two denormal bits are
// restored, so exception flags raised meanwhile stay visible.
inline void fp_mode_restore(FpMode mode)
{
#if defined(__x86_64__)
    const uint32_t now = _mm_getcsr();
    _mm_setcsr((now & ~FP_MODE_DENORMAL_BITS) |
               (static_cast<uint32_t>(mode.saved) & FP_MODE_DENORMAL_BITS));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(mode.saved));
#else
    (void)mode;
#endif
}
