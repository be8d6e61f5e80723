// The generators' Turtle literals.

#include <gtest/gtest.h>

#include <string>

#include "tools/turtle.h"

namespace {

std::string base64_of(const std::string& text)
{
    return turtle_base64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The test vectors of RFC 4648, section 10, which cover both paddings, and
// bytes whose six-bit groups reach both ends of the alphabet.
TEST(TurtleBase64, EncodesTheStandardVectors)
{
    const struct {
        std::string bytes, base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x10\x83\xff\xfe", 5), "ABCD//4="},
    };
    for (const auto& c : cases)
        EXPECT_EQ(base64_of(c.bytes), "\"" + c.base64 + "\"^^xsd:base64Binary") << c.base64;
}

}  // namespace
