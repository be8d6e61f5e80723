// How the ports present themselves to hosts: labels, units, groups and
// display hints. Ranges and defaults come from parameter_table alone; the
// bundle's .ttl is generated from these two tables.
#pragma once

#include <cstdint>

#include "params/parameters.h"

// Display only: no value is converted by it. Switches, the waveform and the note value take
// `none`, since their numbers are states or choices, not quantities.
enum class PortUnit : uint8_t { none, percent, hertz, milliseconds, degrees };

// Unscoped, unlike PortUnit, so that a group converts to an integer and can index
// group_descriptions directly. The values count up from 0, so a new group belongs before
// GROUP_COUNT, with its row at the same place in that table.
enum PortGroup : uint8_t {
    GROUP_PEDAL,
    GROUP_HEEL,
    GROUP_MID,
    GROUP_TOE,
    GROUP_LFO,
    GROUP_ENVELOPE,
    GROUP_OUTPUT,
    GROUP_MONITORS,
    // Not a group: being last, it equals the number of groups and sizes group_descriptions.
    GROUP_COUNT,
};

struct GroupDescription {
    const char* symbol;
    const char* label;
};

// Indexed by PortGroup, so the rows must keep the enum's order. A surplus row fails to compile,
// but a missing one compiles and leaves null strings at the end.
inline constexpr GroupDescription group_descriptions[GROUP_COUNT] = {
    {"pedal", "Pedal"},       {"heel", "Heel vowel"}, {"mid", "Mid vowel"},
    {"toe", "Toe vowel"},     {"lfo", "LFO"},         {"envelope", "Envelope"},
    {"output", "Output"},     {"monitors", "Monitors"},
};

// The hints are separate bits, so a row may combine them with |. A logarithmic scale needs a
// minimum above zero, which each row using this one has. On the attack's range of 1..1000, the
// default of 100 sits two thirds of the way along such a scale, but only about a tenth along a
// linear one.
constexpr uint8_t HINT_LOGARITHMIC = 1;
// The marks belong at the whole values 1 to 4, named by waveform_labels.
constexpr uint8_t HINT_WAVEFORM_POINTS = 2;   // continuous, with the four pure shapes marked
constexpr uint8_t HINT_NOTE_VALUES = 4;       // integer enumeration of note_value_labels

struct PortDescription {
    const char* label;
    PortUnit unit;
    PortGroup group;
    // HINT_ bits combined, or 0 for a plain control.
    uint8_t hints;
    const char* comment;
};

// Row i describes value identifier i, the same index as in parameter_table and parameter_names,
// and nothing but the order ties them together: two swapped rows still compile and mislabel both
// ports. Texts describe the port's value, so the last row, PARAM_BYPASS, reads "Enabled": 1 on
// that port normalises to 0, which leaves the effect on.
inline constexpr PortDescription parameter_descriptions[PARAMETER_COUNT] = {
    {"Position", PortUnit::percent, GROUP_PEDAL, 0, "Pedal position: 0 is the heel vowel, 100 the toe vowel"},
    {"Mix", PortUnit::percent, GROUP_OUTPUT, 0, "Share of the filtered signal in the output"},
    {"Heel jaw", PortUnit::percent, GROUP_HEEL, 0, "Jaw opening of the heel vowel; sets the first formant"},
    {"Heel tongue", PortUnit::percent, GROUP_HEEL, 0, "Tongue position of the heel vowel; sets the second formant"},
    {"Heel colour", PortUnit::percent, GROUP_HEEL, 0, "Colour of the heel vowel; sets the third formant"},
    {"Heel sex", PortUnit::percent, GROUP_HEEL, 0, "Voice sex of the heel vowel; lower values raise all formants"},
    {"Heel age", PortUnit::percent, GROUP_HEEL, 0, "Voice age of the heel vowel; lower values raise all formants"},
    {"Mid vowel", PortUnit::none, GROUP_MID, 0, "Morph from heel to toe through the mid vowel"},
    {"Mid jaw", PortUnit::percent, GROUP_MID, 0, "Jaw opening of the mid vowel; sets the first formant"},
    {"Mid tongue", PortUnit::percent, GROUP_MID, 0, "Tongue position of the mid vowel; sets the second formant"},
    {"Mid colour", PortUnit::percent, GROUP_MID, 0, "Colour of the mid vowel; sets the third formant"},
    {"Mid sex", PortUnit::percent, GROUP_MID, 0, "Voice sex of the mid vowel; lower values raise all formants"},
    {"Mid age", PortUnit::percent, GROUP_MID, 0, "Voice age of the mid vowel; lower values raise all formants"},
    {"Toe jaw", PortUnit::percent, GROUP_TOE, 0, "Jaw opening of the toe vowel; sets the first formant"},
    {"Toe tongue", PortUnit::percent, GROUP_TOE, 0, "Tongue position of the toe vowel; sets the second formant"},
    {"Toe colour", PortUnit::percent, GROUP_TOE, 0, "Colour of the toe vowel; sets the third formant"},
    {"Toe sex", PortUnit::percent, GROUP_TOE, 0, "Voice sex of the toe vowel; lower values raise all formants"},
    {"Toe age", PortUnit::percent, GROUP_TOE, 0, "Voice age of the toe vowel; lower values raise all formants"},
    {"LFO", PortUnit::none, GROUP_LFO, 0, "Let the LFO move the pedal"},
    {"LFO waveform", PortUnit::none, GROUP_LFO, HINT_WAVEFORM_POINTS,
     "Sine, triangle, square and random step; values in between blend neighbouring shapes"},
    {"LFO amount", PortUnit::percent, GROUP_LFO, 0, "How far the LFO moves the pedal"},
    {"LFO bias", PortUnit::percent, GROUP_LFO, 0, "Shifts the LFO's swing toward the toe or the heel"},
    {"LFO skew", PortUnit::percent, GROUP_LFO, 0, "Moves the midpoint of the LFO cycle earlier or later"},
    {"LFO tempo sync", PortUnit::none, GROUP_LFO, 0, "Lock the LFO to the host's tempo and song position"},
    {"LFO rate", PortUnit::hertz, GROUP_LFO, HINT_LOGARITHMIC, "LFO rate when not synced"},
    {"LFO note value", PortUnit::none, GROUP_LFO, HINT_NOTE_VALUES, "LFO cycle length when synced"},
    {"LFO phase", PortUnit::degrees, GROUP_LFO, 0, "Phase offset of the synced LFO against the song position"},
    {"Envelope", PortUnit::none, GROUP_ENVELOPE, 0, "Let the input's loudness move the pedal"},
    {"Envelope amount", PortUnit::percent, GROUP_ENVELOPE, 0,
     "How far loudness moves the pedal; negative values move it toward the heel"},
    {"Envelope attack", PortUnit::milliseconds, GROUP_ENVELOPE, HINT_LOGARITHMIC, "Rise time constant of the envelope follower"},
    {"Envelope release", PortUnit::milliseconds, GROUP_ENVELOPE, HINT_LOGARITHMIC, "Fall time constant of the envelope follower"},
    {"Enabled", PortUnit::none, GROUP_OUTPUT, 0, "Effect on; off fades to the dry signal with a 50 ms time constant"},
};

// Carries its own range because outputs have no row in parameter_table.
struct OutputDescription {
    const char* label;
    float min;
    float max;
    const char* comment;
};

// Indexed by identifier minus PARAMETER_COUNT, in the order of OutputId and output_names:
// OUTPUT_LFO_OFFSET is 34, so its row is 2. plugin_run copies the engine's outputs to the ports in
// this order without clamping them to these ranges.
inline constexpr OutputDescription output_descriptions[OUTPUT_COUNT] = {
    {"Modulated position", 0, 100, "Pedal position in use after the LFO and the envelope"},
    {"LFO phase", 0, 1, "LFO phase in cycles"},
    {"LFO offset", -1, 1, "The LFO's share of the position, in pedal ranges"},
    {"Envelope offset", -1, 1, "The envelope's share of the position, in pedal ranges, shown up to one range either way"},
};

// lfo_sync_rate 1..24: each note value dotted, straight and triplet, from
// the whole note down to the 128th. The qualifier comes first so that no
// label continues another: hosts that order labels naturally would take
// "1/4" and "1/4 dotted" for one label and lose one of them.
inline constexpr const char* note_value_labels[24] = {
    "dotted 1/1",   "1/1",   "triplet 1/1",   "dotted 1/2",   "1/2",   "triplet 1/2",
    "dotted 1/4",   "1/4",   "triplet 1/4",   "dotted 1/8",   "1/8",   "triplet 1/8",
    "dotted 1/16",  "1/16",  "triplet 1/16",  "dotted 1/32",  "1/32",  "triplet 1/32",
    "dotted 1/64",  "1/64",  "triplet 1/64",  "dotted 1/128", "1/128", "triplet 1/128",
};

// Values start at 1, so the label of a whole value v is entry v - 1: 3 is "Square". The parameter
// is not rounded, so 2.5 is valid and lies between "Triangle" and "Square".
inline constexpr const char* waveform_labels[4] = {"Sine", "Triangle", "Square", "Random"};
