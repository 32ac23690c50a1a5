#include "core/spelling.h"

#include <algorithm>

namespace quillory {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "ll" or "lll", then optionally "_" and a territory of letters or digits.
bool isLocaleTag(std::string_view tag) {
  const std::size_t underscore = tag.find('_');
  const std::string_view language = tag.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), isAsciiLetter))
    return false;
  if (underscore == std::string_view::npos) return true;
  const std::string_view territory = tag.substr(underscore + 1);
  return !territory.empty() && territory.size() <= 3 && std::all_of(territory.begin(), territory.end(), [](char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::vector<std::string> spellingLanguages(const std::vector<std::string>& languageNames) {
  std::vector<std::string> out;
  for (const std::string& name : languageNames) {
    // "sr_RS.UTF-8@latin" → "sr_RS": dictionaries are named by language and territory.
    std::string_view tag = name;
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (!isLocaleTag(tag)) continue;  // "C", "POSIX", empty or garbled
    if (std::find(out.begin(), out.end(), tag) == out.end()) out.emplace_back(tag);
  }
  if (out.empty()) out.emplace_back(fallbackSpellingLanguage);
  return out;
}

}  // namespace quillory
