// toLower: the case folding of extension keys.
#include "sample/to_lower.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ToLower, FoldsOnlyAsciiCapitals) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"WAV", "wav"},
        {"Ogg", "ogg"},
        {"mp3", "mp3"},
        {"", ""},
        {"A-Z_0.9/", "a-z_0.9/"},
        {"\xC3\x84G", "\xC3\x84g"}, // bytes above 127 stay as they are
        {std::string("W\0V", 3), std::string("w\0v", 3)},
        {"\xFF\x80", "\xFF\x80"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toLower(c.in), c.out) << c.in;
        EXPECT_EQ(toLower(c.in).size(), c.in.size());
    }
}

} // namespace
