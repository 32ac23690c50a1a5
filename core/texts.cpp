/*
 * Looks up a text by id, picks its translated or own form, and fills in named values. Both calls
 * on Texts go through counted(), the plain one with a count of one. Filling comes last, so
 * placeholders are replaced in the translated pattern, wherever the translation puts them.
 */
#include "core/texts.h"

namespace quillory {

std::string fillText(std::string_view pattern, TextValues values) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == '{') {
      const std::size_t close = pattern.find('}', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = pattern.substr(i + 1, close - i - 1);
        bool filled = false;
        for (const auto& [key, value] : values) {
          if (key == name) {
            out += value;
            filled = true;
            break;
          }
        }
        if (filled) {
          i = close + 1;
          continue;
        }
      }
    }
    // An unmatched brace is copied alone and the scan resumes right after it, so "{x{port}" still
    // gets its port filled.
    out += pattern[i++];
  }
  return out;
}

std::string Texts::operator()(TextId id, TextValues values) const { return counted(id, 1, values); }

std::string Texts::counted(TextId id, std::uint64_t count, TextValues values) const {
  const TextEntry& entry = (*table_)[static_cast<std::size_t>(id)];
  std::string text;
  if (translate_ != nullptr) {
    text = translate_(entry.text, entry.plural, count);
  } else {
    text = std::string(count != 1 && !entry.plural.empty() ? entry.plural : entry.text);
  }
  return values.size() == 0 ? text : fillText(text, values);
}

}  // namespace quillory
