// Prints the engine's vowel model results for a table of articulations as
// JSON, so the browser test can hold the page's chart math against them.

#include <cstdio>

#include "engine/vowel.h"

namespace {

struct Case {
    Vowel heel, mid, toe;
    bool mid_on;
    float pos;
};

// Parameter defaults / 100, as set_parameter stores them.
constexpr Vowel HEEL{0.12422201f, 0.1262214f, 0.3267491f, 0.5f, 1.0f};
constexpr Vowel MID{0.46658257f, 0.7129192f, 0.45014965f, 0.5f, 1.0f};
constexpr Vowel TOE{0.95942665f, 0.6943663f, 0.5506071f, 0.5f, 1.0f};
// CLOSED and OPEN put each value at 0 or 1 and are opposite in all five, so cases mixing them
// cover the full range of each.
constexpr Vowel CLOSED{0, 0, 0, 1, 1};
constexpr Vowel OPEN{1, 1, 1, 0, 0};
constexpr Vowel ODD{0.37f, 0.81f, 0.05f, 0.23f, 0.66f};

// Position 0.5 appears with the middle vowel on and off for the same three vowels, so its effect
// shows in isolation.
constexpr Case CASES[] = {
    {HEEL, MID, TOE, false, 0.0f},   {HEEL, MID, TOE, false, 1.0f},  {HEEL, MID, TOE, true, 0.5f},
    {HEEL, MID, TOE, false, 0.5f},   {HEEL, MID, TOE, true, 0.3f},   {HEEL, MID, TOE, true, 0.85f},
    {CLOSED, ODD, OPEN, false, 0.0f}, {CLOSED, ODD, OPEN, false, 1.0f}, {CLOSED, ODD, OPEN, true, 0.5f},
    {ODD, CLOSED, OPEN, true, 0.123f},
};

void print_vowel(const Vowel& v)
{
    // Nine significant digits are enough to identify any float, so a reader can recover the exact
    // value.
    printf("[%.9g, %.9g, %.9g, %.9g, %.9g]", double(v.jaw), double(v.tongue), double(v.color), double(v.sex),
           double(v.age));
}

}  // namespace

int main()
{
    printf("[\n");
    const size_t count = sizeof CASES / sizeof CASES[0];
    for (size_t k = 0; k < count; ++k) {
        const Case& c = CASES[k];
        // Zeroed anew for each case, so no filter state carries over from the previous one.
        FormantFilter filters[3] = {};
        vowel_model(filters, c.heel, c.mid, c.toe, c.mid_on, c.pos);
        printf("  {\"heel\": ");
        print_vowel(c.heel);
        printf(", \"mid\": ");
        print_vowel(c.mid);
        printf(", \"toe\": ");
        print_vowel(c.toe);
        // JSON allows no comma after the last element: with 10 cases, k = 9 gives 10 < 10, which
        // is false, and prints none.
        printf(", \"midOn\": %s, \"pos\": %.9g,\n   \"cutoff\": [%.9g, %.9g, %.9g], \"q\": [%.9g, %.9g, %.9g]}%s\n",
               c.mid_on ? "true" : "false", double(c.pos), double(filters[0].cutoff_target),
               double(filters[1].cutoff_target), double(filters[2].cutoff_target), double(filters[0].q_target),
               double(filters[1].q_target), double(filters[2].q_target), k + 1 < count ? "," : "");
    }
    printf("]\n");
    return 0;
}
