/* One fused multiply-add, which no_fused_multiply_add.sh must find. */
#if defined(__x86_64__)
__attribute__((target("fma")))
#endif
float fused_multiply_add(float a, float b, float c)
{
    return __builtin_fmaf(a, b, c);
}
