// Literals for the bundle's generated files, shared by the generators: the
// Turtle forms below are valid JavaScript literals too, for the page's table.
#pragma once

#include <cstdint>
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

// An xsd:base64Binary literal (RFC 4648, padded) on one line: the schema's
// pattern that validators check allows no line breaks in it.
inline std::string turtle_base64(const uint8_t* bytes, size_t size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s = "\"";
    for (size_t i = 0; i < size; i += 3) {
        const size_t n = size - i < 3 ? size - i : 3;
        const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 |
                               (n > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                               (n > 2 ? bytes[i + 2] : 0);
        s += alphabet[group >> 18 & 63];
        s += alphabet[group >> 12 & 63];
        s += n > 1 ? alphabet[group >> 6 & 63] : '=';
        s += n > 2 ? alphabet[group & 63] : '=';
    }
    return s + "\"^^xsd:base64Binary";
}
