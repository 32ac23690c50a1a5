#include "core/download_names.h"

#include <algorithm>
#include <optional>

#include "core/unicode_text.h"

namespace quillory {

namespace {

using text::isControl;
using text::isDirectionControl;

// Names this long in bytes still leave room for a " (n)" suffix within the 255 bytes
// a Linux file name may have.
constexpr std::size_t kMaxNameBytes = 240;

void dropLeadingDots(std::u32string& s) {
  const auto n = s.find_first_not_of(U'.');
  s.erase(0, n == std::u32string::npos ? s.size() : n);
}

std::u32string trimmedBlank(std::u32string_view s) { return std::u32string(text::trim(s, text::isBlank)); }

// Extension after the last dot when that dot is neither first nor last.
std::optional<std::size_t> extensionDot(std::u32string_view s) {
  const auto dot = s.rfind(U'.');
  if (dot == std::u32string_view::npos || dot == 0 || dot + 1 == s.size()) return std::nullopt;
  return dot;
}

// What a cut leaves at the front: blanks and dots alternate until neither is
// left, so a cut name is never hidden and never starts with white space.
std::u32string withoutLeadingBlanksAndDots(std::u32string s) {
  for (std::size_t n = 0;; ++n) {
    if (n < s.size() && (s[n] == U'.' || text::isWhiteOrNewline(s[n]))) continue;
    s.erase(0, n);
    return s;
  }
}

// The shortening rule: keep an extension of 1 to 16 characters, cut the rest.
// A cut that leaves no stem keeps the extension behind the fallback name.
std::u32string shortened(const std::u32string& name, std::size_t maxLength) {
  const auto dot = extensionDot(name);
  const std::u32string_view ext = dot ? std::u32string_view(name).substr(*dot + 1) : std::u32string_view();
  const std::size_t extLength = dot ? text::graphemeCount(ext) : 0;
  if (dot && extLength >= 1 && extLength <= 16) {
    const std::size_t keep = maxLength > extLength + 1 ? maxLength - extLength - 1 : 0;
    std::u32string stem = withoutLeadingBlanksAndDots(
        trimmedBlank(text::firstGraphemes(std::u32string_view(name).substr(0, *dot), keep)));
    if (stem.empty()) stem = text::decode(kDownloadFallbackName);
    return stem + U'.' + std::u32string(ext);
  }
  return withoutLeadingBlanksAndDots(trimmedBlank(text::firstGraphemes(name, maxLength)));
}

}  // namespace

std::string safeFileName(std::string_view rawName, int maxLength) {
  const std::u32string decoded = text::decode(rawName);
  std::u32string name;
  name.reserve(decoded.size());
  for (char32_t c : decoded)
    if (!isDirectionControl(c) && !isControl(c)) name.push_back(c);

  // Last path component; trailing slashes do not count.
  auto end = name.find_last_not_of(U'/');
  if (end == std::u32string::npos) {
    name.clear();
  } else {
    name.erase(end + 1);
    const auto slash = name.rfind(U'/');
    if (slash != std::u32string::npos) name.erase(0, slash + 1);
  }

  std::replace(name.begin(), name.end(), U':', U'-');
  name = std::u32string(text::trim(std::u32string_view(name), text::isWhiteOrNewline));
  dropLeadingDots(name);

  const std::size_t limit = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
  if (text::graphemeCount(name) > limit) name = shortened(name, limit);

  // Long scripts and piled-up marks can exceed the file system's byte limit
  // within the character limit: cut further, one character at a time.
  std::string out = text::encode(name);
  // Every character takes at least one byte, so start the search at the byte limit.
  for (std::size_t chars = std::min(text::graphemeCount(name), kMaxNameBytes + 1);
       out.size() > kMaxNameBytes && chars > 0;) {
    --chars;
    out = text::encode(shortened(name, chars));
  }
  if (out.size() > kMaxNameBytes) out.clear();
  return out.empty() ? std::string(kDownloadFallbackName) : out;
}

NameParts splitName(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string numberedName(const NameParts& parts, int n) {
  std::string out = parts.stem;
  if (n > 1) out += " (" + std::to_string(n) + ")";
  if (!parts.extension.empty()) out += "." + parts.extension;
  return out;
}

std::filesystem::path chooseDownloadDestination(const std::filesystem::path& folder, std::string_view safeName,
                                                const std::function<bool(const std::filesystem::path&)>& taken) {
  const NameParts parts = splitName(safeName);
  for (int n = 1; n <= kMaxDownloadCandidates; ++n) {
    auto candidate = folder / numberedName(parts, n);
    if (!taken || !taken(candidate)) return candidate;
  }
  return {};
}

}  // namespace quillory
