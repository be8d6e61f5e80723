// Writes the README's tables of controls, monitor outputs and factory
// presets from the parameter, port and preset tables, so the README cannot
// fall behind them.
//   readme_tables                  print the tables
//   readme_tables --check FILE     exit 1 if FILE's tables differ from the tables'
//   readme_tables --update FILE    rewrite FILE's tables in place
// In FILE each table sits between "<!-- begin NAME -->" and "<!-- end NAME -->".

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "params/port_descriptions.h"
#include "params/presets.h"

namespace {

// Four significant digits with trailing zeros dropped, so 0.25 gives "0.25" and 1.0 gives "1". A
// value that rounds to 10000 or more comes out in exponent form.
std::string number(float v)
{
    char text[32];
    snprintf(text, sizeof text, "%.4g", static_cast<double>(v));
    return text;
}

// A port without a unit leaves the switch through its break and gets an empty table cell.
const char* unit_text(PortUnit unit)
{
    switch (unit) {
    case PortUnit::percent: return "%";
    case PortUnit::hertz: return "Hz";
    case PortUnit::milliseconds: return "ms";
    case PortUnit::degrees: return "degrees";
    case PortUnit::none: break;
    }
    return "";
}

// Waveform values count from 1 and the labels from 0, so 2.0 reads label 1. The cast drops any
// fraction; v must lie between 1 and the number of labels.
std::string waveform(float v) { return number(v) + " (" + waveform_labels[static_cast<int>(v) - 1] + ")"; }

// Range and default as a user reads them on the port.
void range_and_default(uint32_t id, std::string& range, std::string& def)
{
    const ParameterInfo& info = parameter_table[id];
    const uint8_t hints = parameter_descriptions[id].hints;
    const float value = port_default(id);
    // The order of the tests decides: a parameter with either flag reads as off or on, whatever
    // its hints say.
    if (info.flags & (PARAM_FLAG_TOGGLE | PARAM_FLAG_INVERTED)) {
        range = "off, on";
        def = value > 0.5f ? "on" : "off";
    } else if (hints & HINT_NOTE_VALUES) {
        range = std::string(note_value_labels[0]) + " … " + note_value_labels[23] + " (" + number(info.min) +
                " … " + number(info.max) + ")";
        // Note values also count from 1, so a default of 1 picks label 0.
        def = std::string(note_value_labels[static_cast<int>(value) - 1]) + " (" + number(value) + ")";
    } else if (hints & HINT_WAVEFORM_POINTS) {
        range = waveform(info.min) + " … " + waveform(info.max) + ", blends between";
        def = waveform(value);
    } else {
        range = number(info.min) + " … " + number(info.max);
        def = number(value);
    }
}

std::string controls_table()
{
    std::string t = "| Port symbol | Control | Unit | Range | Default | What it does |\n"
                    "|---|---|---|---|---|---|\n";
    // One id indexes the names, the descriptions and, through range_and_default, the parameter
    // table, so all of them must keep the same order.
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        const PortDescription& d = parameter_descriptions[id];
        std::string range, def;
        range_and_default(id, range, def);
        t += std::string("| `") + parameter_names[id] + "` | " + d.label + " | " + unit_text(d.unit) + " | " +
             range + " | " + def + " | " + d.comment + " |\n";
    }
    return t;
}

std::string monitors_table()
{
    std::string t = "| Port symbol | Monitor | Range | What it shows |\n|---|---|---|---|\n";
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) {
        const OutputDescription& d = output_descriptions[k];
        t += std::string("| `") + output_names[k] + "` | " + d.label + " | " + number(d.min) + " … " +
             number(d.max) + " | " + d.comment + " |\n";
    }
    return t;
}

std::string presets_table()
{
    std::string t = "| Preset | URI: the plugin's, then | How it sounds |\n|---|---|---|\n";
    for (const FactoryPreset& p : factory_presets)
        t += std::string("| ") + p.label + " | `#preset_" + p.symbol + "` | " + p.comment + " |\n";
    return t;
}

// Holds the function rather than its text, so a table is built only when it is printed or spliced.
struct Table {
    const char* name;
    std::string (*make)();
};

// A table added here is also printed, and --check and --update then require its markers in FILE.
constexpr Table tables[] = {{"controls", controls_table}, {"monitors", monitors_table}, {"presets", presets_table}};

// Replaces the text between NAME's markers; false if a marker is missing.
bool splice(std::string& text, const Table& table)
{
    // The begin marker includes its newline, so a file with CRLF line ends does not match.
    const std::string begin = std::string("<!-- begin ") + table.name + " -->\n";
    const std::string end = std::string("<!-- end ") + table.name + " -->";
    const size_t from = text.find(begin);
    // The search starts at the begin marker, so an earlier end marker is ignored. A missing begin
    // marker passes npos on to the one test below.
    const size_t to = from == std::string::npos ? from : text.find(end, from);
    if (to == std::string::npos) {
        fprintf(stderr, "readme_tables: no \"%s\" ... \"%s\" in the file\n", begin.c_str(), end.c_str());
        return false;
    }
    // Both markers stay. With a 23-character begin marker at 100 and the end marker at 150, the 27
    // characters from 123 are replaced. Each table ends in a newline, which keeps the end marker
    // on its own line.
    text.replace(from + begin.size(), to - from - begin.size(), table.make());
    return true;
}

}  // namespace

// Exits with 2 for wrong usage or an unreadable file, and 1 for a missing marker, outdated tables
// or a failed write.
int main(int argc, char** argv)
{
    if (argc == 1) {
        for (const Table& t : tables) printf("%s\n%s\n", t.name, t.make().c_str());
        return 0;
    }
    const bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
    if (argc != 3 || (!check && strcmp(argv[1], "--update") != 0)) {
        fprintf(stderr, "usage: readme_tables [--check FILE | --update FILE]\n");
        return 2;
    }
    // Binary mode keeps the bytes outside the tables unchanged through reading and writing.
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    if (!in) {
        fprintf(stderr, "readme_tables: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string old_text = read.str();
    std::string text = old_text;
    // All splices work in memory, so a missing marker returns before FILE is opened for writing.
    for (const Table& t : tables)
        if (!splice(text, t)) return 1;
    if (check) {
        if (text == old_text) return 0;
        fprintf(stderr, "readme_tables: the tables in %s are out of date: run make readme\n", argv[2]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << text;
    // Closing flushes the buffer, so a late write error shows in the stream state tested next.
    out.close();
    return out ? 0 : 1;
}
