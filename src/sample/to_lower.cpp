// toLower: byte-wise lower-casing through the C library.
#include "sample/to_lower.h"

#include <cctype>

std::string toLower(const std::string& text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}
