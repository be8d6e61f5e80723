// Writes the editor page's parameter table as a classic script, from the
// same C++ tables the plugin uses, so the page's ranges, defaults, labels
// and groups can never drift from the ports hosts see; with it the
// project's version, which names the page's release notes.
//   gen_page_params <output.js>

#include <cstdio>
#include <string>

#include "params/parameters.h"
#include "params/port_descriptions.h"
#include "tools/turtle.h"

namespace {

// Without a default label, compilers can warn when a new unit is not handled; none leaves the
// switch and gets the final return.
const char* unit_name(PortUnit unit)
{
    switch (unit) {
    case PortUnit::percent: return "percent";
    case PortUnit::hertz: return "hertz";
    case PortUnit::milliseconds: return "milliseconds";
    case PortUnit::degrees: return "degrees";
    case PortUnit::none: break;
    }
    return "none";
}

// One id indexes all three tables, so they must keep the same order. turtle_string brings its own
// quotes, and the result serves as a JavaScript string too; unit and group are plain C strings and
// get their quotes from the format. The separator after the entry is left to main.
void write_parameter(FILE* out, uint32_t id)
{
    const ParameterInfo& info = parameter_table[id];
    const PortDescription& d = parameter_descriptions[id];
    fprintf(out,
            "    { id: %u, symbol: %s, label: %s, unit: \"%s\", group: \"%s\",\n"
            "      min: %s, max: %s, defaultValue: %s, flags: %u,\n"
            "      logarithmic: %s, noteValues: %s, waveform: %s,\n"
            "      comment: %s }",
            id, turtle_string(parameter_names[id]).c_str(), turtle_string(d.label).c_str(), unit_name(d.unit),
            group_descriptions[d.group].symbol, turtle_decimal(info.min).c_str(), turtle_decimal(info.max).c_str(),
            turtle_decimal(info.default_value).c_str(), info.flags,
            d.hints & HINT_LOGARITHMIC ? "true" : "false", d.hints & HINT_NOTE_VALUES ? "true" : "false",
            d.hints & HINT_WAVEFORM_POINTS ? "true" : "false", turtle_string(d.comment).c_str());
}

// Output ids continue after the parameters: output 0 gets PARAMETER_COUNT, output 1 the number
// after it.
void write_output(FILE* out, uint32_t k)
{
    const OutputDescription& d = output_descriptions[k];
    fprintf(out, "    { id: %u, symbol: %s, label: %s, min: %s, max: %s, comment: %s }", PARAMETER_COUNT + k,
            turtle_string(output_names[k]).c_str(), turtle_string(d.label).c_str(), turtle_decimal(d.min).c_str(),
            turtle_decimal(d.max).c_str(), turtle_string(d.comment).c_str());
}

// Taking the array by reference lets N follow the table's length, so a longer table needs no
// change here. Two texts a and b give name: ["a", "b"].
template <size_t N>
void write_strings(FILE* out, const char* name, const char* const (&texts)[N])
{
    fprintf(out, "  %s: [", name);
    for (size_t k = 0; k < N; ++k) fprintf(out, "%s%s", k ? ", " : "", turtle_string(texts[k]).c_str());
    fprintf(out, "],\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: gen_page_params <output.js>\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }

    // The flag constants go out with the table so that the page can test each entry's flags with
    // the same bits as the C++ code.
    fprintf(out,
            "// Generated at build time from the plugin's parameter tables.\n"
            "var MurmelParams = {\n"
            "  version: \"%d.%d.%d\",\n"
            "  FLAG_INVERTED: %u, FLAG_TOGGLE: %u, FLAG_INTEGER: %u,\n"
            "  parameters: [\n",
            PLUGIN_VERSION_MAJOR, PLUGIN_VERSION_MINOR, PLUGIN_VERSION_PATCH, PARAM_FLAG_INVERTED,
            PARAM_FLAG_TOGGLE, PARAM_FLAG_INTEGER);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        write_parameter(out, id);
        // Every entry but the last is followed by a comma; the last one closes the array instead.
        fprintf(out, id + 1 < PARAMETER_COUNT ? ",\n" : "\n  ],\n");
    }
    fprintf(out, "  outputs: [\n");
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) {
        write_output(out, k);
        fprintf(out, k + 1 < OUTPUT_COUNT ? ",\n" : "\n  ],\n");
    }
    // Group symbols become bare property names, so each must be valid as one in JavaScript. They
    // are also the strings that each parameter's group field holds, which lets the page look up a
    // label by it.
    fprintf(out, "  groups: {");
    for (uint8_t g = 0; g < GROUP_COUNT; ++g)
        fprintf(out, "%s%s: %s", g ? ", " : " ", group_descriptions[g].symbol,
                turtle_string(group_descriptions[g].label).c_str());
    fprintf(out, " },\n");
    write_strings(out, "noteValueLabels", note_value_labels);
    write_strings(out, "waveformLabels", waveform_labels);
    fprintf(out, "  valueCount: %u\n};\n", VALUE_COUNT);
    // Closing writes out what is still buffered, so a failure at that point, such as a full disk,
    // also ends in exit status 1.
    return fclose(out) == 0 ? 0 : 1;
}
