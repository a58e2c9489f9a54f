// fileExtension: the text after the last dot, in any case.
#include "sample/file_extension.h"

#include "sample/to_lower.h"

std::optional<std::string> fileExtension(const std::string& fileName) {
    const std::string::size_type dot = fileName.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return toLower(fileName.substr(dot + 1));
}
