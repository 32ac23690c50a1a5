#pragma once
// The one place that parses URLs: strict on scheme and authority, tolerant of
// path, query and fragment (URLs arrive WHATWG-serialized from the web view).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct UrlParts {
  std::string scheme;                 // lower case
  std::optional<std::string> host;    // as written, IPv6 without brackets; absent when there is no authority
  std::optional<std::int64_t> port;   // absent when not given
};

// The scheme alone (lower case), by the RFC 3986 rule; nothing when there is none.
std::optional<std::string> urlScheme(std::string_view url);
// Nothing when the text has no valid scheme or a malformed authority.
std::optional<UrlParts> parseUrl(std::string_view url);

}  // namespace quillory
