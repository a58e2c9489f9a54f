// fileExtension: the part of a file name that picks its loader or decoder.
#pragma once

#include <optional>
#include <string>

// The text after the last dot of fileName, lower-cased with toLower; none
// when the name has no dot ("name." has the empty extension).
std::optional<std::string> fileExtension(const std::string& fileName);
