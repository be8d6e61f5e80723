// Prints the formants the engine's vowel model gives each factory preset's
// heel, mid and toe vowels, to aim a preset's articulation at the vowel it
// is meant to be. Build tree: tools/preset_formants.

#include <cstdio>

#include "engine/vowel.h"
#include "params/presets.h"

namespace {

Vowel engine_vowel(const PresetVowel& v)
{
    return Vowel{v.jaw * 0.01f, v.tongue * 0.01f, v.color * 0.01f, v.sex * 0.01f, v.age * 0.01f};
}

void print_vowel(const char* where, const PresetVowel& v, bool used)
{
    FormantFilter filters[3] = {};
    const Vowel engine = engine_vowel(v);
    vowel_model(filters, engine, engine, engine, false, 0.0f);
    printf("  %-5s %6.0f %6.0f %6.0f Hz%s\n", where, filters[0].cutoff_target, filters[1].cutoff_target,
           filters[2].cutoff_target, used ? "" : "  (mid vowel off)");
}

}  // namespace

int main()
{
    printf("vowel     F1     F2     F3\n");
    for (const FactoryPreset& p : factory_presets) {
        printf("%s\n", p.label);
        print_vowel("heel", p.heel, true);
        print_vowel("mid", p.mid, p.mid_on > 0.5f);
        print_vowel("toe", p.toe, true);
    }
    return 0;
}
