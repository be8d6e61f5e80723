// A decaying signal into silence through the plugin's run function: the
// filter states and the smoothers must reach exact zero instead of lingering
// as subnormal numbers (slow on many processors), which run prevents by
// switching flush-to-zero on for the block and putting the caller's mode
// back afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "shell/plugin_instance.h"
#include "tests/support/lv2_events.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr double FS = 48000.0;
constexpr uint32_t BLOCK = 256;
constexpr uint32_t MAX_SILENT_BLOCKS = 20 * 48000 / BLOCK;

// The floating-point control register: FPCR on aarch64, MXCSR without the
// exception flags (which arithmetic raises, and run leaves alone) on x86-64.
uint64_t fp_control()
{
#if defined(__x86_64__)
    return _mm_getcsr() & ~0x3Fu;
#elif defined(__aarch64__)
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
#endif
}

void set_fp_control(uint64_t value)
{
#if defined(__x86_64__)
    _mm_setcsr(static_cast<uint32_t>(value));
#elif defined(__aarch64__)
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
#endif
}

#if defined(__x86_64__)
constexpr uint64_t FLUSH_BITS = 0x8040;  // flush-to-zero, denormals-are-zero
constexpr uint64_t OTHER_BIT = 0x0040;   // denormals-are-zero alone
#elif defined(__aarch64__)
constexpr uint64_t FLUSH_BITS = 1ull << 24;  // FZ
constexpr uint64_t OTHER_BIT = 1ull << 25;   // DN, default NaN
#endif

bool is_subnormal(float x)
{
    return std::fpclassify(x) == FP_SUBNORMAL;
}

// What has to reach zero: in silence the envelope follower and the filter
// states; with the mix at 0 also the mix smoother; with the effect switched
// off also the bypass smoother.
enum class Stage { Silence, MixOff, EffectOff };

std::vector<float> decaying_values(const Engine& e, Stage stage)
{
    std::vector<float> v = {e.envelope.level};
    for (uint32_t k = 0; k < FORMANT_COUNT; ++k)
        v.insert(v.end(), {e.formants.hp[k], e.formants.bp[k], e.formants.lp[k]});
    if (stage >= Stage::MixOff) v.push_back(e.mix.current);
    if (stage >= Stage::EffectOff) v.push_back(e.bypass.current);
    return v;
}

// The plugin as a host holds it, every parameter port connected.
class Plugin {
public:
    Plugin()
    {
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) ports_[id] = port_default(id);
        ports_[PARAM_ENV_ATTACK] = 1;
        ports_[PARAM_ENV_RELEASE] = 10;
        handle_ = d_->instantiate(d_, FS, MURMEL_BUNDLE_DIR, features_);
        d_->connect_port(handle_, PORT_AUDIO_IN, in_.data());
        d_->connect_port(handle_, PORT_AUDIO_OUT, out_.data());
        for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
            d_->connect_port(handle_, parameter_ports[id], &ports_[id]);
        for (uint32_t k = 0; k < OUTPUT_COUNT; ++k)
            d_->connect_port(handle_, parameter_ports[PARAMETER_COUNT + k], &outputs_[k]);
        d_->activate(handle_);
    }
    ~Plugin() { d_->cleanup(handle_); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const Engine& engine() const { return static_cast<PluginInstance*>(handle_)->engine; }
    float& port(uint32_t id) { return ports_[id]; }
    std::vector<float>& input() { return in_; }
    void run() { d_->run(handle_, BLOCK); }

private:
    const LV2_Descriptor* d_ = lv2_descriptor(0);
    UridMap urids_;
    const LV2_Feature* features_[2] = {urids_.map_feature(), nullptr};
    std::vector<float> in_ = std::vector<float>(BLOCK);
    std::vector<float> out_ = std::vector<float>(BLOCK);
    float ports_[PARAMETER_COUNT];
    float outputs_[OUTPUT_COUNT];
    LV2_Handle handle_;
};

// Runs silent blocks until every decaying value is zero; false when some
// block ended with a subnormal value or the caller's mode was not put back.
bool silence_until_zero(Plugin& plugin, uint64_t caller_mode, Stage stage)
{
    std::fill(plugin.input().begin(), plugin.input().end(), 0.0f);
    for (uint32_t block = 0; block < MAX_SILENT_BLOCKS; ++block) {
        plugin.run();
        if (fp_control() != caller_mode) {
            ADD_FAILURE() << "stage " << int(stage) << ": control register " << std::hex << fp_control()
                          << " after run, " << caller_mode << " before";
            return false;
        }
        bool all_zero = true;
        for (float v : decaying_values(plugin.engine(), stage)) {
            if (is_subnormal(v)) {
                ADD_FAILURE() << "stage " << int(stage) << ": subnormal " << v << " after block " << block;
                return false;
            }
            all_zero = all_zero && v == 0.0f;
        }
        if (all_zero) return true;
    }
    ADD_FAILURE() << "stage " << int(stage) << ": not silent after " << MAX_SILENT_BLOCKS << " blocks";
    return false;
}

TEST(DenormalFlush, DecayIntoSilenceEndsAtZeroWithTheCallersModeKept)
{
    const uint64_t original = fp_control();
    const struct {
        const char* name;
        uint64_t mode;
    } callers[] = {
        {"flushing off", original & ~FLUSH_BITS},
        {"flushing already on", original | FLUSH_BITS},
        {"another control bit set", (original & ~FLUSH_BITS) | OTHER_BIT},
    };
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.name);
        set_fp_control(caller.mode);
        Plugin plugin;
        // A 440 Hz tone fading with a 20 ms time constant, so every formant
        // and the envelope follower have something to ring down from.
        for (uint32_t block = 0; block < 20; ++block) {
            for (uint32_t i = 0; i < BLOCK; ++i) {
                const double t = (block * BLOCK + i) / FS;
                plugin.input()[i] = static_cast<float>(0.5 * std::exp(-t / 0.02) *
                                                       std::sin(2 * M_PI * 440 * t));
            }
            plugin.run();
        }
        bool silent = silence_until_zero(plugin, caller.mode, Stage::Silence);
        plugin.port(PARAM_MIX) = 0;
        silent = silent && silence_until_zero(plugin, caller.mode, Stage::MixOff);
        plugin.port(PARAM_BYPASS) = 0;  // the port's on switch: effect off
        silent = silent && silence_until_zero(plugin, caller.mode, Stage::EffectOff);
        EXPECT_TRUE(silent);
        set_fp_control(original);
    }
}

// Without the switch the same decay does linger: the test above would
// otherwise pass without the flush doing anything.
TEST(DenormalFlush, WithoutFlushingTheDecayPassesThroughSubnormals)
{
    const uint64_t original = fp_control();
    set_fp_control(original & ~FLUSH_BITS);
    Engine e;
    engine_init(e, FS);
    set_parameter(e, PARAM_ENV_RELEASE, 10);
    engine_reset(e);
    std::vector<float> block(BLOCK, 0.0f);
    block[0] = 0.5f;
    bool seen = false;
    for (uint32_t n = 0; n < MAX_SILENT_BLOCKS && !seen; ++n) {
        engine_run(e, TimeInfo{}, block.data(), block.data(), BLOCK);
        std::fill(block.begin(), block.end(), 0.0f);
        for (float v : decaying_values(e, Stage::Silence)) seen = seen || is_subnormal(v);
    }
    set_fp_control(original);
    EXPECT_TRUE(seen);
}

}  // namespace
