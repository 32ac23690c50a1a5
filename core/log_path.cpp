#include "core/log_path.h"

#include <algorithm>
#include <array>

#include "core/settings_rules.h"
#include "core/unicode_text.h"

namespace quillory {

std::optional<std::string> logPath(std::string_view message, std::string_view home) {
  static constexpr std::array<std::string_view, 7> kPrefixes{"~/",    "/Users/",   "/private/", "/tmp/",
                                                             "/var/", "/Volumes/", "/Library/"};
  std::size_t start = std::string_view::npos;
  for (auto prefix : kPrefixes) start = std::min(start, message.find(prefix));
  if (start == std::string_view::npos) return std::nullopt;

  // ASCII bytes never occur inside a multi-byte UTF-8 sequence, so byte search is character search.
  const std::size_t dot = message.find(".log", start);
  if (dot == std::string_view::npos) return std::nullopt;
  std::size_t after = dot + 4;
  if (after < message.size()) {
    const auto c = text::nextCodePoint(message, after);
    if (c == '_' || (c >= 0 && text::isAlnumOrMark(static_cast<char32_t>(c)))) return std::nullopt;
  }
  // The path goes to the file system as a C string: with a NUL inside it would
  // name another file, so such a message names no log at all.
  auto path = expandTilde(message.substr(start, dot + 4 - start), home);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace quillory
