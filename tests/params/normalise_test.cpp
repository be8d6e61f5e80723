/*
 * Holds normalise_parameter to exact results for clamping, rounding, toggles and NaN, first on a
 * table of chosen inputs and then on a sweep over every parameter row. The table's results are
 * compared by bit pattern, which also tells 0 from -0. The last test ties parameter ids, table
 * defaults and port numbers together, so a change to the order of one of them alone fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "params/parameters.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct Case {
    uint32_t row;
    float in;
    float out;
};

TEST(NormaliseParameter, TableOfCases)
{
    // The sync rate rounds halves up, 2.5 to 3 and 7.5 to 8, and is held to 1..24, with NaN giving
    // 1. The waveform is clamped to 1..4 but not rounded. The inverted bypass row turns positive
    // input into 0 and the rest, NaN included, into 1.
    const Case cases[] = {
        {PARAM_POSITION, 150, 100},       {PARAM_POSITION, -3, 0},
        {PARAM_POSITION, 37.5f, 37.5f},   {PARAM_LFO_SYNC_RATE, 7.5f, 8},
        {PARAM_LFO_SYNC_RATE, 7.49f, 7},  {PARAM_LFO_SYNC_RATE, 2.5f, 3},
        {PARAM_LFO_SYNC_RATE, -0.5f, 1},  {PARAM_LFO_SYNC_RATE, 30, 24},
        {PARAM_LFO_SYNC_RATE, 1e12f, 24}, {PARAM_LFO_SYNC_RATE, inf, 24},
        {PARAM_LFO_SYNC_RATE, -1e12f, 1}, {PARAM_LFO_SYNC_RATE, nan, 1},
        {PARAM_LFO_WAVEFORM, 2.7f, 2.7f}, {PARAM_LFO_WAVEFORM, 0, 1},
        {PARAM_LFO_WAVEFORM, 9, 4},       {PARAM_LFO_FREE_RATE, 0.1f, float_bits(0x3E4CCCCD)},
        {PARAM_MID_ON, 0.3f, 1},          {PARAM_MID_ON, 0, 0},
        {PARAM_MID_ON, -1, 0},            {PARAM_MID_ON, 7, 1},
        {PARAM_MID_ON, nan, 0},           {PARAM_BYPASS, 1, 0},
        {PARAM_BYPASS, 0.2f, 0},          {PARAM_BYPASS, 0, 1},
        {PARAM_BYPASS, -0.0f, 1},         {PARAM_BYPASS, -1, 1},
        {PARAM_BYPASS, nan, 1},
    };
    for (const Case& c : cases) {
        const float got = normalise_parameter(c.row, c.in);
        EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.out))
            << parameter_names[c.row] << " " << c.in << " gave " << got;
    }
}

TEST(NormaliseParameter, NanOnPlainRowPassesThrough)
{
    EXPECT_TRUE(std::isnan(normalise_parameter(PARAM_MIX, nan)));
}

TEST(NormaliseParameter, IdempotentExceptForTheInvertedToggle)
{
    const float probes[] = {-1e9f, -100, -7.5f, -0.5f, 0, 0.25f, 0.5f, 1, 2.5f, 23.5f, 99, 360, 1e9f};
    for (uint32_t row = 0; row < PARAMETER_COUNT; ++row) {
        for (float v : probes) {
            const float once = normalise_parameter(row, v);
            // An inverted row swaps 0 and 1 on each pass, so once = 1 goes to 0 and is back at 1
            // after two more.
            if (parameter_table[row].flags & PARAM_FLAG_INVERTED)
                EXPECT_EQ(normalise_parameter(row, normalise_parameter(row, once)), once);
            else
                EXPECT_EQ(normalise_parameter(row, once), once) << parameter_names[row] << " " << v;
            EXPECT_GE(once, parameter_table[row].min);
            EXPECT_LE(once, parameter_table[row].max);
        }
    }
}

TEST(ParameterTable, RowsAndPortMapsAgree)
{
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        EXPECT_EQ(parameter_ports[id] - FIRST_PARAMETER_PORT, id);
        const ParameterInfo& p = parameter_table[id];
        EXPECT_EQ(normalise_parameter(id, p.default_value), p.flags & PARAM_FLAG_INVERTED ? 1.0f : p.default_value)
            << parameter_names[id];
    }
    // Ids from PARAMETER_COUNT on are outputs, whose ports are numbered from FIRST_OUTPUT_PORT.
    for (uint32_t id = PARAMETER_COUNT; id < VALUE_COUNT; ++id)
        EXPECT_EQ(parameter_ports[id] - FIRST_OUTPUT_PORT, id - PARAMETER_COUNT);
    EXPECT_EQ(std::bit_cast<uint32_t>(parameter_table[PARAM_HEEL_JAW].default_value), 0x4146C156u);
    EXPECT_FLOAT_EQ(parameter_table[PARAM_HEEL_JAW].default_value, 12.422201f);
}

}  // namespace
