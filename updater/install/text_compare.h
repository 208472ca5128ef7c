// Comparisons of digests and manifest names.
#pragma once

#include <string>

// Equal over the whole strings, ASCII letters compared without regard to case.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// The same file name as Windows sees it: letters without regard to case, "/" and "\" alike.
bool SamePathText(const std::string& a, const std::string& b);
