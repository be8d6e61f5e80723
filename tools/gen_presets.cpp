// Writes the factory presets from params/presets.h into the bundle:
// presets.ttl with every preset's port values and its saved state, and
// manifest.ttl, the plugin's manifest followed by the presets' entries
// (hosts find presets through the manifest and load presets.ttl when one is
// chosen).
//
// A host that applies a preset also hands its state to the plugin's
// restore, which finds nothing without the state property and says so. So
// each preset carries the blob the plugin's own save stores for the same
// values, built by the same code; hosts that ignore state use the port
// values.
//   gen_presets <bundle dir> <plugin uri> <plugin manifest>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "params/presets.h"
#include "tools/state_turtle.h"
#include "tools/turtle.h"

namespace {

const char* const PREFIXES =
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .\n";

std::string preset_uri(const char* plugin_uri, const FactoryPreset& p)
{
    return std::string("<") + plugin_uri + "#preset_" + p.symbol + ">";
}

bool write_preset(std::ostream& out, const char* plugin_uri, const FactoryPreset& p)
{
    out << "\n" << preset_uri(plugin_uri, p) << "\n    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << plugin_uri << "> ;\n"
        << "    rdfs:label " << turtle_string(p.label) << " ;\n"
        << "    rdfs:comment " << turtle_string(p.comment) << " ;\n"
        << "    lv2:port ";
    const auto values = preset_port_values(p);
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        out << (id ? " , " : "") << "[\n        lv2:symbol \"" << parameter_names[id]
            << "\" ;\n        pset:value " << turtle_decimal(values[id]) << "\n    ]";
    const std::string state = turtle_state(plugin_uri, values);
    if (state.empty()) {
        fprintf(stderr, "gen_presets: cannot build the state of %s\n", p.symbol);
        return false;
    }
    out << " ;\n" << state << " .\n";
    return true;
}

void write_manifest_entry(std::ostream& out, const char* plugin_uri, const FactoryPreset& p)
{
    out << "\n" << preset_uri(plugin_uri, p) << "\n    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << plugin_uri << "> ;\n"
        << "    rdfs:seeAlso <presets.ttl> .\n";
}

bool write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) fprintf(stderr, "gen_presets: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: gen_presets <bundle dir> <plugin uri> <plugin manifest>\n");
        return 2;
    }
    const std::string bundle = argv[1];
    const char* plugin_uri = argv[2];
    std::ifstream head(argv[3], std::ios::binary);
    if (!head) {
        fprintf(stderr, "gen_presets: cannot read %s\n", argv[3]);
        return 1;
    }

    std::ostringstream presets, manifest;
    presets << PREFIXES;
    // The plugin's manifest declares lv2: and rdfs: itself.
    manifest << head.rdbuf() << "\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n";
    for (const FactoryPreset& p : factory_presets) {
        if (!write_preset(presets, plugin_uri, p)) return 1;
        write_manifest_entry(manifest, plugin_uri, p);
    }
    const bool ok = write_file(bundle + "/presets.ttl", presets.str()) &&
                    write_file(bundle + "/manifest.ttl", manifest.str());
    return ok ? 0 : 1;
}
