// Output values on their way to the page: hosts report them at their own
// rate, mostly unchanged; the page gets each one at the host's idle call,
// only when it moved enough to show, and always its final value.
#include "editor_fixture.h"

#include <cmath>
#include <limits>
#include <utility>

#include "params/parameters.h"

namespace {

using Values = std::vector<std::pair<uint32_t, float>>;  // (port, value) or (id, value)

// The host's port events, then one idle call, and what the page gets in it.
struct Round {
    Values events;
    Values sent;
};

struct FeedCase {
    const char* name;
    std::vector<Round> rounds;
};

constexpr uint32_t POSITION_PORT = 35, PHASE_PORT = 36, LFO_PORT = 37, ENV_PORT = 38;
constexpr uint32_t LFO_ON_PORT = FIRST_PARAMETER_PORT + PARAM_LFO_ON;

TEST_F(EditorTest, OutputsReachThePageOncePerIdleWhenTheyMoveEnoughToShow)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t position = OUTPUT_MODULATED_POSITION, phase = OUTPUT_LFO_PHASE,
                   lfo = OUTPUT_LFO_OFFSET, env = OUTPUT_ENV_OFFSET;
    const Values zeros = {{POSITION_PORT, 0}, {PHASE_PORT, 0}, {LFO_PORT, 0}, {ENV_PORT, 0}};
    const FeedCase cases[] = {
        {"a stream of what the page shows sends nothing", {{zeros, {}}, {zeros, {}}, {zeros, {}}}},
        {"a new value goes once, its repeats never",
         {{{{POSITION_PORT, 50}}, {{position, 50}}}, {{{POSITION_PORT, 50}}, {}}, {{{POSITION_PORT, 50}}, {}}}},
        {"the latest of a round only",
         {{{{POSITION_PORT, 10}, {POSITION_PORT, 20}, {POSITION_PORT, 30}}, {{position, 30}}}, {{}, {}}}},
        {"each output on its own",
         {{{{ENV_PORT, -0.5f}, {PHASE_PORT, 0.5f}}, {{phase, 0.5f}, {env, -0.5f}}}}},
        {"there and back within a round sends nothing",
         {{{{POSITION_PORT, 40}, {POSITION_PORT, 0}}, {}}, {{}, {}}}},
        {"a tiny change waits until it holds still, then goes once",
         {{{{POSITION_PORT, 0.005f}}, {}}, {{{POSITION_PORT, 0.005f}}, {{position, 0.005f}}},
          {{{POSITION_PORT, 0.005f}}, {}}}},
        {"a tiny change with the host gone quiet goes at the next idle",
         {{{{LFO_PORT, 0.0005f}}, {}}, {{}, {{lfo, 0.0005f}}}}},
        {"tiny steps go out once they add up to a shown step",
         {{{{POSITION_PORT, 0.004f}}, {}}, {{{POSITION_PORT, 0.008f}}, {}},
          {{{POSITION_PORT, 0.012f}}, {{position, 0.012f}}}}},
        {"each output has its own threshold",
         {{{{PHASE_PORT, 0.0001f}, {LFO_PORT, 0.0005f}, {ENV_PORT, -0.0005f}}, {}},
          {{{PHASE_PORT, 0.0003f}, {LFO_PORT, 0.0015f}, {ENV_PORT, -0.0015f}},
           {{phase, 0.0003f}, {lfo, 0.0015f}, {env, -0.0015f}}}}},
        {"the phase wrapping round is a real change",
         {{{{PHASE_PORT, 0.999f}}, {{phase, 0.999f}}}, {{{PHASE_PORT, 0}}, {{phase, 0}}}}},
        {"not-a-number and infinity are far from anything",
         {{{{POSITION_PORT, nan}}, {{position, nan}}}, {{{POSITION_PORT, inf}}, {{position, inf}}},
          {{{POSITION_PORT, inf}}, {}}, {{{POSITION_PORT, 1}}, {{position, 1}}}}},
    };
    for (const FeedCase& c : cases) {
        ASSERT_TRUE(open());
        port_event(LFO_ON_PORT, 1);  // the phase shows only with the LFO on
        idle();
        view().scripts.clear();
        for (size_t r = 0; r < c.rounds.size(); ++r) {
            const Round& round = c.rounds[r];
            for (const auto& [port, value] : round.events)
                port_event(port, value);
            EXPECT_TRUE(view().scripts.empty()) << c.name << ", round " << r << ": sent before the idle call";
            idle();
            // Whatever one idle call sends is one script, the messages in order.
            std::string batch;
            for (const auto& [id, value] : round.sent) {
                if (!batch.empty())
                    batch += ';';
                batch += s_script(id, value);
            }
            const std::vector<std::string> expected =
                batch.empty() ? std::vector<std::string>{} : std::vector<std::string>{batch};
            EXPECT_EQ(view().scripts, expected) << c.name << ", round " << r;
            view().scripts.clear();
        }
        close();
    }
}

// The engine runs the phase on while the LFO is off; the page shows none.
TEST_F(EditorTest, PhaseWaitsWhileTheLfoIsOffAndGoesOutWhenItIsOn)
{
    ASSERT_TRUE(open());
    idle();
    for (float phase : {0.1f, 0.2f, 0.3f}) {
        port_event(PHASE_PORT, phase);
        idle();
    }
    EXPECT_TRUE(view().scripts.empty());
    port_event(LFO_ON_PORT, 1);
    idle();
    EXPECT_EQ(view().scripts, (std::vector<std::string>{s_script(PARAM_LFO_ON, 1), s_script(OUTPUT_LFO_PHASE, 0.3f)}));
    view().scripts.clear();
    port_event(LFO_ON_PORT, 0.0f);
    port_event(PHASE_PORT, 0.4f);
    idle();
    EXPECT_EQ(view().scripts, std::vector<std::string>{s_script(PARAM_LFO_ON, 0)});
}

// Until a host calls idle (some never do), an output goes at once when it
// differs from what the page has; repeats still go nowhere.
TEST_F(EditorTest, OutputsGoAtOnceWhenChangedUntilTheHostCallsIdle)
{
    ASSERT_TRUE(open());
    for (float value : {0.0f, 50.0f, 50.0f, 50.005f, 50.005f})
        port_event(POSITION_PORT, value);
    port_event(PHASE_PORT, 0.5f);  // the LFO is off
    EXPECT_EQ(view().scripts, (std::vector<std::string>{s_script(OUTPUT_MODULATED_POSITION, 50),
                                                        s_script(OUTPUT_MODULATED_POSITION, 50.005f)}));
    view().scripts.clear();
    idle();
    EXPECT_TRUE(view().scripts.empty());
    port_event(POSITION_PORT, 60);
    EXPECT_TRUE(view().scripts.empty()) << "once the host calls idle, outputs wait for it";
    idle();
    EXPECT_EQ(view().scripts, std::vector<std::string>{s_script(OUTPUT_MODULATED_POSITION, 60)});
}

TEST_F(EditorTest, ParametersGoToThePageAtOnceEvenUnchanged)
{
    ASSERT_TRUE(open());
    port_event(3, 50);
    port_event(3, 50);
    EXPECT_EQ(view().scripts, (std::vector<std::string>{s_script(PARAM_POSITION, 50), s_script(PARAM_POSITION, 50)}));
    view().scripts.clear();
    idle();
    EXPECT_TRUE(view().scripts.empty());
}

// A "g" answers with the mirror, outputs included, so what it sent is what
// the page shows: the next idle call sends nothing again, and a tiny change
// after it is measured from there.
TEST_F(EditorTest, GetCountsAsShownForTheOutputs)
{
    ASSERT_TRUE(open());
    idle();
    port_event(POSITION_PORT, 42);
    port_event(ENV_PORT, 0.25f);
    view().post("messageHandler", "g");
    ASSERT_EQ(view().scripts.size(), VALUE_COUNT);
    EXPECT_EQ(view().scripts[OUTPUT_MODULATED_POSITION], s_script(OUTPUT_MODULATED_POSITION, 42));
    view().scripts.clear();
    idle();
    EXPECT_TRUE(view().scripts.empty());
    port_event(POSITION_PORT, 42.005f);
    idle();
    EXPECT_TRUE(view().scripts.empty());
    idle();
    EXPECT_EQ(view().scripts, std::vector<std::string>{s_script(OUTPUT_MODULATED_POSITION, 42.005f)});
}

}  // namespace
