#pragma once
// The one place that parses URLs: strict on scheme and authority, tolerant of
// path, query and fragment (URLs arrive WHATWG-serialized from the web view).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct UrlParts {
  std::string scheme;                // lower case
  std::optional<std::string> host;   // as written, IPv6 without brackets; absent when there is no authority
  std::optional<std::int64_t> port;  // absent when not given
};

// The scheme alone (lower case), by the RFC 3986 rule; nothing when there is none.
std::optional<std::string> urlScheme(std::string_view url);
// Nothing when the text has no valid scheme or a malformed authority.
std::optional<UrlParts> parseUrl(std::string_view url);

// One spelling for the spellings WebKit shows of one page request at its steps
// (as the page wrote it, as sent, as answered): scheme and host in lower case,
// no user info (WebKit drops user info it cannot decode from what it sends) and
// no fragment (never sent); each escape with upper-case digits, an escaped
// unreserved character as itself, a "%" without two hex digits as "%25", and
// every other character that is neither unreserved nor a delimiter escaped.
std::string normalizedAddress(std::string_view url);

}  // namespace quillory
