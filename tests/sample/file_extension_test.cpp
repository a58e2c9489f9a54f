// fileExtension: what loading by name and streaming both pick by.
#include "sample/file_extension.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(FileExtension, TextAfterTheLastDotInAnyCase) {
    struct Case {
        std::string name;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"music.OGG", "ogg"},
        {"/sounds/theme.d/bell.Oga", "oga"},
        {"archive.tar.FLAC", "flac"},
        {"name.", ""}, // a dot with nothing after it
        {"noextension", std::nullopt},
        {"dir.d/file", "d/file"}, // the last dot, wherever it stands
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fileExtension(c.name), c.extension) << c.name;
}

} // namespace
