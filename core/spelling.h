#pragma once
// Which dictionaries the page's text fields are checked with.
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// Checked with this when none of the user's languages has a dictionary here.
inline constexpr std::string_view fallbackSpellingLanguage = "en_US";

// The dictionary names to ask for, best first, from the user's language names
// in order of preference as the C library's locale spells them
// ("de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"): without codeset or
// modifier, each once, and never the "C" or "POSIX" locale. Nothing usable
// gives the fallback alone.
std::vector<std::string> spellingLanguages(const std::vector<std::string>& languageNames);

}  // namespace quillory
