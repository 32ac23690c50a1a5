#include "core/health.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/unicode_text.h"

namespace quillory {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// End of the JSON number starting at `i`, or npos when none starts there.
std::size_t numberEnd(std::string_view s, std::size_t i) {
  std::size_t j = i;
  if (j < s.size() && s[j] == '-') ++j;
  if (j < s.size() && s[j] == '0') {
    ++j;
  } else if (j < s.size() && isDigit(s[j])) {
    while (j < s.size() && isDigit(s[j])) ++j;
  } else {
    return std::string_view::npos;
  }
  if (j + 1 < s.size() && s[j] == '.' && isDigit(s[j + 1])) {
    j += 2;
    while (j < s.size() && isDigit(s[j])) ++j;
  }
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && isDigit(s[k])) {
      while (k < s.size() && isDigit(s[k])) ++k;
      j = k;
    }
  }
  return j;
}

// A number beyond the range of a double ("uptime": 1e999) makes the parser give
// up on the whole reply, version and all. Numbers never matter here, so each one
// outside a string becomes 0 first. Only a complete number between JSON
// delimiters is touched: text that is not JSON stays exactly as broken as it was.
std::string withNumbersAsZero(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  bool inString = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < body.size()) {
        out.push_back(body[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    const bool afterDelimiter = i == 0 || std::string_view("[{:, \t\n\r").find(body[i - 1]) != std::string_view::npos;
    if (afterDelimiter && (c == '-' || isDigit(c))) {
      const std::size_t end = numberEnd(body, i);
      if (end != std::string_view::npos &&
          (end == body.size() || std::string_view(",]} \t\n\r").find(body[end]) != std::string_view::npos)) {
        out.push_back('0');
        i = end - 1;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

Health readHealthReply(int httpStatus, std::string_view body) {
  if (httpStatus != 200) return Health::down();
  // The parser takes a NUL byte for the end of the text; JSON never holds a raw one.
  if (body.find('\0') != std::string_view::npos) return Health::upWith(std::nullopt);
  const std::string text = withNumbersAsZero(body);
  const auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_object()) {
    const auto it = json.find("version");
    if (it != json.end() && it->is_string()) return Health::upWith(it->get<std::string>());
  }
  return Health::upWith(std::nullopt);
}

namespace {

// A piece too large for 64 bits reads as 0, like any other unreadable piece. The
// order stays consistent (each text maps to one list of numbers), and a server
// reporting such a piece is replaced by the board we carry rather than trusted
// as newer than everything.
std::vector<std::int64_t> versionParts(std::string_view version) {
  const std::u32string cps = text::decode(version);
  const auto trimmed = text::trim(std::u32string_view(cps), text::isWhiteOrNewline);
  std::vector<std::int64_t> parts;
  std::size_t pos = 0;
  while (pos <= trimmed.size()) {
    std::size_t dot = trimmed.find(U'.', pos);
    if (dot == std::u32string_view::npos) dot = trimmed.size();
    const auto piece = trimmed.substr(pos, dot - pos);
    pos = dot + 1;
    if (piece.empty()) continue;
    // Keep the numeric characters; only ASCII digits read as a number, anything else is 0.
    std::string digits;
    bool readable = true;
    for (char32_t c : piece) {
      if (!text::isNumeric(c)) continue;
      if (c < U'0' || c > U'9') readable = false;
      digits.push_back(static_cast<char>(c));
    }
    std::int64_t value = 0;
    if (readable && !digits.empty()) {
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc{} || ptr != digits.data() + digits.size()) value = 0;
    }
    parts.push_back(value);
  }
  return parts;
}

}  // namespace

bool isVersion(std::string_view version, std::string_view newerThan) {
  const auto a = versionParts(version);
  const auto b = versionParts(newerThan);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace quillory
