// Number literals for the bundle's Turtle files, shared by the generators.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// The shortest Turtle decimal that reads back to exactly the same 32-bit
// float (nine significant digits always do).
inline std::string turtle_decimal(float v)
{
    char text[32];
    for (int digits = 6; digits <= 9; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(v));
        if (strtof(text, nullptr) == v) break;
    }
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// An xsd:integer literal, for the values of integer ports.
inline std::string turtle_integer(float v)
{
    char text[16];
    snprintf(text, sizeof text, "%d", static_cast<int>(v));
    return text;
}

// A Turtle string literal: quotes and backslashes escaped, control
// characters written as \uXXXX.
inline std::string turtle_string(const char* text)
{
    std::string s = "\"";
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\') {
            s += '\\';
            s += *c;
        } else if (static_cast<unsigned char>(*c) < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(*c));
            s += escape;
        } else {
            s += *c;
        }
    }
    return s + "\"";
}
