#include "core/health.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/unicode_text.h"

namespace quillory {

Health readHealthReply(int httpStatus, std::string_view body) {
  if (httpStatus != 200) return Health::down(httpStatus);
  // The parser takes a NUL byte for the end of the text; JSON never holds a raw one.
  if (body.find('\0') != std::string_view::npos) return Health::upWith(std::nullopt);
  const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_object()) {
    const auto it = json.find("version");
    if (it != json.end() && it->is_string()) return Health::upWith(it->get<std::string>());
  }
  return Health::upWith(std::nullopt);
}

namespace {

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

bool isVersion(std::string_view first, std::string_view second) {
  const auto a = versionParts(first);
  const auto b = versionParts(second);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace quillory
