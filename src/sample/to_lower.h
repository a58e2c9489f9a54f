// toLower: the case folding of loader extension keys.
#pragma once

#include <string>

// A copy of text with every byte passed through the C library's tolower
// (as an unsigned char); same length. In the C locale only A-Z change.
std::string toLower(const std::string& text);
