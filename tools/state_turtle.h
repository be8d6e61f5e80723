// The plugin's state property in Turtle, for the bundle's generators: the
// blob the plugin's own save stores for a set of port values, built by the
// same code, as a state:state block.
#pragma once

#include <array>
#include <cstdlib>
#include <string>

#include "params/parameters.h"
#include "state/plugin_state.h"
#include "tools/turtle.h"

// A save records the sample rate it was made at, which restore ignores; a
// state written at build time is made at none, so it says the common 48 kHz.
inline constexpr float BUILD_STATE_SAMPLE_RATE = 48000;

// `    state:state [ <key> "base64"^^xsd:base64Binary ]`, over three lines,
// holding the values the engine applies from these port values (in its own
// sense: bypass 1 = bypassed); empty when the blob cannot be built. The
// file needs the state: and xsd: prefixes.
inline std::string turtle_state(const char* plugin_uri,
                                const std::array<float, PARAMETER_COUNT>& port_values)
{
    float values[PARAMETER_COUNT];
    for (uint32_t id = 0; id < PARAMETER_COUNT; ++id)
        values[id] = normalise_parameter(id, port_values[id]);
    size_t size = 0;
    uint8_t* blob = plugin_state_write(values, BUILD_STATE_SAMPLE_RATE, &size);
    if (!blob) return {};
    std::string text = std::string("    state:state [\n        <") + plugin_uri + STATE_KEY_FRAGMENT "> " +
                       turtle_base64(blob, size) + "\n    ]";
    free(blob);
    return text;
}
