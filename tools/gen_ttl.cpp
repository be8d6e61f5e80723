// Writes the plugin's .ttl from the parameter and port tables, so that the
// port list hosts see can never drift from what the code uses.
//   gen_ttl <output.ttl> <plugin uri> <ui uri or -> <ui binary or -> [ui class, default X11UI]

#include <cstdio>
#include <cstring>
#include <string>

#include "params/parameters.h"
#include "params/port_descriptions.h"
#include "tools/state_turtle.h"
#include "tools/turtle.h"

namespace {

// Range and default of a port: integers on an integer port.
std::string port_number(uint32_t id, float v)
{
    // Only note-value ports are declared lv2:integer below. Waveform ports have scale points too,
    // but their numbers stay decimal.
    return parameter_descriptions[id].hints & HINT_NOTE_VALUES ? turtle_integer(v) : turtle_decimal(v);
}

// The maintainer's address and home page are packaging settings (empty
// unless given); they go into IRIs, so characters that could end one are
// refused.
bool iri_safe(const char* text)
{
    // strpbrk returns null when none of the characters occurs, so an empty setting passes, as it
    // must when nothing was given.
    return strpbrk(text, "<>\"{}|^`\\ \t\n\r") == nullptr;
}

// Each optional property writes the " ;" that separates it from the one before, so the block stays
// well formed with either, both or neither of the settings.
void write_maintainer(FILE* out)
{
    fprintf(out, "    doap:maintainer [\n        foaf:name \"Tovik\"");
    if (*MAINTAINER_MBOX) {
        // A bare address gets the mailto: scheme in front; one that already starts with those
        // seven characters is written as it is, so the scheme is not doubled.
        const bool has_scheme = strncmp(MAINTAINER_MBOX, "mailto:", 7) == 0;
        fprintf(out, " ;\n        foaf:mbox <%s%s>", has_scheme ? "" : "mailto:", MAINTAINER_MBOX);
    }
    if (*MAINTAINER_HOMEPAGE) fprintf(out, " ;\n        foaf:homepage <%s>", MAINTAINER_HOMEPAGE);
    fprintf(out, "\n    ] ;\n");
}

// Null stands for no unit, and the port then gets no units:unit line at all.
const char* unit_uri(PortUnit unit)
{
    switch (unit) {
    case PortUnit::percent: return "units:pc";
    case PortUnit::hertz: return "units:hz";
    case PortUnit::milliseconds: return "units:ms";
    case PortUnit::degrees: return "units:degree";
    case PortUnit::none: break;
    }
    return nullptr;
}

// Both the group definitions and the ports' pg:group lines use this, so the two IRIs match. The
// angle brackets are part of the result.
std::string group_uri(const char* plugin_uri, PortGroup group)
{
    return std::string("<") + plugin_uri + "#group_" + group_descriptions[group].symbol + ">";
}

// Writes one blank node of the lv2:port list and stops right after its closing bracket; main adds
// the comma. The label and comment go between quotes unescaped, so the table's texts must hold no
// double quote, backslash or line break.
void write_parameter_port(FILE* out, const char* plugin_uri, uint32_t id)
{
    const ParameterInfo& info = parameter_table[id];
    const PortDescription& d = parameter_descriptions[id];
    // Either flag makes the port a switch, so an inverted parameter is marked as toggled as well
    // as designated lv2:enabled.
    const bool toggle = info.flags & (PARAM_FLAG_TOGGLE | PARAM_FLAG_INVERTED);

    fprintf(out, "    [\n        a lv2:InputPort , lv2:ControlPort ;\n");
    // The port index comes from its own table: a parameter's id and its port number are separate
    // things.
    fprintf(out, "        lv2:index %u ;\n", parameter_ports[id]);
    fprintf(out, "        lv2:symbol \"%s\" ;\n", parameter_names[id]);
    fprintf(out, "        lv2:name \"%s\" ;\n", d.label);
    fprintf(out, "        rdfs:comment \"%s\" ;\n", d.comment);
    fprintf(out, "        pg:group %s ;\n", group_uri(plugin_uri, d.group).c_str());
    // lv2:enabled marks the port as the plugin's on/off switch for the host, with a value above
    // zero meaning that the plugin processes.
    if (info.flags & PARAM_FLAG_INVERTED) fprintf(out, "        lv2:designation lv2:enabled ;\n");
    if (toggle) fprintf(out, "        lv2:portProperty lv2:toggled ;\n");
    if (d.hints & HINT_LOGARITHMIC) fprintf(out, "        lv2:portProperty pprops:logarithmic ;\n");
    if (d.hints & HINT_NOTE_VALUES) {
        fprintf(out, "        lv2:portProperty lv2:integer , lv2:enumeration ;\n");
        // Values start at 1 while labels start at 0: label 0 belongs to value 1 and label 23 to
        // value 24. The label table must therefore hold at least 24 entries.
        for (int k = 0; k < 24; ++k)
            fprintf(out, "        lv2:scalePoint [ rdfs:label \"%s\" ; rdf:value %d ] ;\n",
                    note_value_labels[k], k + 1);
    }
    // The same shift by one as above, giving 1.0 to 4.0. The ".0" makes them decimal literals, in
    // keeping with a port that is not declared integer.
    if (d.hints & HINT_WAVEFORM_POINTS)
        for (int k = 0; k < 4; ++k)
            fprintf(out, "        lv2:scalePoint [ rdfs:label \"%s\" ; rdf:value %d.0 ] ;\n",
                    waveform_labels[k], k + 1);
    if (const char* unit = unit_uri(d.unit)) fprintf(out, "        units:unit %s ;\n", unit);
    // A toggle's default stays a number: lilv reads an xsd:boolean default
    // as no default at all, and hosts would start the switch at NaN.
    fprintf(out, "        lv2:default %s ;\n", port_number(id, port_default(id)).c_str());
    fprintf(out, "        lv2:minimum %s ;\n", port_number(id, info.min).c_str());
    // The last property takes no semicolon, so anything added to the port belongs above this line.
    fprintf(out, "        lv2:maximum %s\n    ]", port_number(id, info.max).c_str());
}

// Output ports get no lv2:default, since the plugin and not the host sets their values. All of
// them belong to the monitors group, and their indices run on from FIRST_OUTPUT_PORT.
void write_output_port(FILE* out, const char* plugin_uri, uint32_t k)
{
    const OutputDescription& d = output_descriptions[k];
    fprintf(out, "    [\n        a lv2:OutputPort , lv2:ControlPort ;\n");
    fprintf(out, "        lv2:index %u ;\n", FIRST_OUTPUT_PORT + k);
    fprintf(out, "        lv2:symbol \"%s\" ;\n", output_names[k]);
    fprintf(out, "        lv2:name \"%s\" ;\n", d.label);
    fprintf(out, "        rdfs:comment \"%s\" ;\n", d.comment);
    fprintf(out, "        pg:group %s ;\n", group_uri(plugin_uri, GROUP_MONITORS).c_str());
    fprintf(out, "        lv2:minimum %s ;\n", turtle_decimal(d.min).c_str());
    fprintf(out, "        lv2:maximum %s\n    ]", turtle_decimal(d.max).c_str());
}

// The state of the port defaults. Some hosts restore a plugin's own
// description as its default state after instantiating it; without the
// state property there the plugin's restore would report it missing.
bool write_default_state(FILE* out, const char* plugin_uri)
{
    // Filled from port_default, as the ports' lv2:default lines are, so the default state and the
    // port list describe the same settings.
    std::array<float, PARAMETER_COUNT> defaults;
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) defaults[id] = port_default(id);
    const std::string state = turtle_state(plugin_uri, defaults);
    // An empty string is how turtle_state reports failure; main then ends with status 1 instead of
    // finishing the description.
    if (state.empty()) {
        fprintf(stderr, "gen_ttl: cannot build the default state\n");
        return false;
    }
    fprintf(out, "%s ;\n", state.c_str());
    return true;
}

}  // namespace

// Exit status 2 means unusable arguments or settings, 1 a failure while producing the file.
int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: gen_ttl <output.ttl> <plugin uri> <ui uri|-> <ui binary|-> [ui class]\n");
        return 2;
    }
    const char* plugin_uri = argv[2];
    // A dash as the UI's IRI leaves out both the ui:ui line and the UI's own description, and the
    // binary argument then goes unused.
    const bool has_ui = strcmp(argv[3], "-") != 0;
    // Only the local name is expected here, because the output puts ui: in front of it.
    const char* ui_class = argc == 6 ? argv[5] : "X11UI";
    // Checked before fopen, whose "w" mode would already have emptied an existing output file.
    if (!iri_safe(MAINTAINER_MBOX) || !iri_safe(MAINTAINER_HOMEPAGE)) {
        fprintf(stderr, "gen_ttl: the maintainer's address or home page holds a character an IRI cannot\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "w");
    if (!out) {
        perror(argv[1]);
        return 1;
    }

    // Turtle needs a prefix declared before its first use, so this block comes ahead of everything
    // else; a new vocabulary used further down needs its line here.
    fprintf(out,
            "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
            "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
            "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
            "@prefix log:    <http://lv2plug.in/ns/ext/log#> .\n"
            "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
            "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
            "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
            "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
            "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
            "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
            "@prefix time:   <http://lv2plug.in/ns/ext/time#> .\n"
            "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
            "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
            "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n"
            "@prefix xsd:    <http://www.w3.org/2001/XMLSchema#> .\n\n");

    // Hosts title a group with its lv2:name; rdfs:label is what generic RDF
    // tools show.
    for (uint8_t g = 0; g < GROUP_COUNT; ++g)
        fprintf(out,
                "%s\n    a pg:Group ;\n    lv2:symbol \"%s\" ;\n    lv2:name \"%s\" ;\n"
                "    rdfs:label \"%s\" .\n\n",
                group_uri(plugin_uri, static_cast<PortGroup>(g)).c_str(), group_descriptions[g].symbol,
                group_descriptions[g].label, group_descriptions[g].label);

    // The key of the one state property, which factory presets carry too;
    // described so that validators know it.
    fprintf(out,
            "<%s" STATE_KEY_FRAGMENT ">\n    a rdf:Property ;\n    rdfs:label \"state data\" ;\n"
            "    rdfs:comment \"The plugin's whole saved state, one state document.\" ;\n"
            "    rdfs:range atom:Chunk .\n\n",
            plugin_uri);

    // Opens the plugin's description, which stays one statement up to the last output port. Each
    // piece written in between has to end in a semicolon so that the next property can follow.
    fprintf(out,
            "<%s>\n"
            "    a lv2:Plugin , lv2:FilterPlugin , doap:Project ;\n"
            "    doap:name \"Tovik Murmel\" ;\n"
            "    doap:license <https://opensource.org/licenses/ISC> ;\n"
            "    rdfs:comment \"Vowel wah: three formant filters morph between a heel and a toe vowel, "
            "moved by a pedal, an LFO and an envelope follower.\" ;\n"
            "    lv2:minorVersion %d ;\n"
            "    lv2:microVersion %d ;\n"
            "    lv2:requiredFeature urid:map ;\n"
            "    lv2:optionalFeature log:log , lv2:hardRTCapable , state:loadDefaultState ;\n"
            "    lv2:extensionData state:interface ;\n",
            plugin_uri, MINOR_VERSION, MICRO_VERSION);
    write_maintainer(out);
    if (!write_default_state(out, plugin_uri)) return 1;
    if (has_ui) fprintf(out, "    ui:ui <%s> ;\n", argv[3]);

    // Indices 0 to 2 are fixed here, so the parameter and output port numbers must not reuse them.
    // The closing comma continues the same lv2:port list with the parameters.
    fprintf(out,
            "    lv2:port [\n"
            "        a lv2:InputPort , lv2:AudioPort ;\n"
            "        lv2:index 0 ;\n        lv2:symbol \"in\" ;\n        lv2:name \"In\"\n"
            "    ] , [\n"
            "        a lv2:OutputPort , lv2:AudioPort ;\n"
            "        lv2:index 1 ;\n        lv2:symbol \"out\" ;\n        lv2:name \"Out\"\n"
            "    ] , [\n"
            "        a lv2:InputPort , atom:AtomPort ;\n"
            "        atom:bufferType atom:Sequence ;\n"
            "        atom:supports time:Position ;\n"
            "        lv2:designation lv2:control ;\n"
            "        lv2:portProperty lv2:connectionOptional ;\n"
            "        lv2:index 2 ;\n        lv2:symbol \"control\" ;\n        lv2:name \"Control\" ;\n"
            "        rdfs:comment \"Host transport: tempo and song position for the synced LFO\"\n"
            "    ] ,\n");
    // Every parameter port is followed by a comma, even the last, because the output ports
    // continue the list.
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id) {
        write_parameter_port(out, plugin_uri, id);
        fprintf(out, " ,\n");
    }
    for (uint32_t k = 0; k < OUTPUT_COUNT; ++k) {
        write_output_port(out, plugin_uri, k);
        // The full stop after the last output port ends the plugin's whole statement, so
        // OUTPUT_COUNT must be at least 1.
        fprintf(out, k + 1 < OUTPUT_COUNT ? " ,\n" : " .\n");
    }

    // The UI is a subject of its own, and its IRI must be the one named in the ui:ui line, hence
    // argv[3] in both places.
    if (has_ui)
        fprintf(out, "\n<%s>\n    a ui:%s ;\n    ui:binary <%s> ;\n"
                     "    lv2:optionalFeature ui:parent , ui:touch , ui:idleInterface , opts:options ;\n"
                     "    opts:supportedOption ui:scaleFactor ;\n"
                     "    lv2:extensionData ui:idleInterface .\n",
                argv[3], ui_class, argv[4]);
    // Buffered text may reach the disk only now, so a failed close counts as a failed run.
    return fclose(out) == 0 ? 0 : 1;
}
