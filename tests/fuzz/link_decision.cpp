// Whatever URL a page asks for, the window's main frame only ever keeps the board.
#include <algorithm>
#include <charconv>
#include <string>

#include "core/link_policy.h"
#include "tests/fuzz/fuzz_check.h"

using namespace quillory;

namespace {

// Changes ASCII letters only, whatever the locale. The length stays the same, so offsets into the
// result also fit the original text.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Setting bit 0x20 folds "A" to "F" onto "a" to "f"; -1 marks a character that is no hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One pass, so what an escape yields is not decoded again: "%2531" becomes "%31", not "1". A "%"
// without two hex digits after it is copied as it stands.
std::string percentDecoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// How a browser reads the origin of an http(s) URL, written independently of
// the code under test: control characters and spaces at the ends go, tabs and
// newlines anywhere go, the authority ends at "/", "?", "#" or "\", user info
// ends at the last "@", and the host is percent-decoded.
bool browserSeesBoard(std::string_view raw, std::int64_t boardPort) {
  std::string url;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') url.push_back(c);
  // The explicit length 2 keeps the leading NUL, which would otherwise end the string. Tab, LF and
  // CR are absent because the loop above has dropped them.
  const auto first = url.find_first_not_of(std::string("\0 ", 2) +
                                           "\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f"
                                           "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f");
  if (first == std::string::npos) return false;
  url.erase(0, first);
  const auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http") return false;
  std::string rest = url.substr(colon + 1);
  // Any run of either slash is skipped, even an empty one: "http:localhost" and "http:\\localhost"
  // give the same host.
  const auto slashes = rest.find_first_not_of("/\\");
  rest.erase(0, slashes == std::string::npos ? rest.size() : slashes);
  const std::string authority = rest.substr(0, rest.find_first_of("/?#\\"));
  const auto at = authority.rfind('@');
  const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  std::string host = hostPort;
  std::string port;
  // An IPv6 host has colons of its own, so the port is looked for only after "]": "[::1]:5055"
  // splits into "[::1]" and "5055".
  if (hostPort.starts_with("[")) {
    const auto close = hostPort.find(']');
    if (close == std::string::npos) return false;
    host = hostPort.substr(0, close + 1);
    if (close + 1 < hostPort.size()) {
      if (hostPort[close + 1] != ':') return false;
      port = hostPort.substr(close + 2);
    }
  } else if (const auto c = hostPort.rfind(':'); c != std::string::npos) {
    host = hostPort.substr(0, c);
    port = hostPort.substr(c + 1);
  }
  // Decoding follows the splits, so an escaped "@" or ":" cannot move the bounds of the host.
  // Lower-casing comes last because an escape may yield a capital.
  host = lower(percentDecoded(host));
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  std::int64_t value = 80;
  if (!port.empty()) {
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Leading zeros go before the length test, so "0005055" still reads as 5055. At most six
    // digits then remain, which cannot overflow the value.
    const auto stripped = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    if (stripped.size() > 6) return false;
    value = 0;
    std::from_chars(stripped.data(), stripped.data() + stripped.size(), value);
    if (value == 0) value = 80;
  }
  return value == boardPort;
}

}  // namespace

// The low bit of byte 0 picks the frame, byte 1 the port (9 % 8 = 1 gives 5055), and the rest is
// the URL.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool mainFrame = data[0] & 1;
  static constexpr std::int64_t kPorts[] = {80, 5055, 8000, 1, 65535, 0, 443, 70000};
  const std::int64_t boardPort = kPorts[data[1] % 8];
  const std::string_view url = fuzz::asText(data + 2, size - 2);

  const LinkDecision d = linkDecision(url, mainFrame, boardPort);
  // Checked one way only: a board URL that the policy refuses is not reported here.
  if (mainFrame && d == LinkDecision::inApp) {
    const std::string whole = lower(std::string(url));
    if (whole.starts_with("about:")) {
      FUZZ_CHECK(whole == "about:blank" || whole == "about:srcdoc");
    } else if (whole.starts_with("blob:")) {
      FUZZ_CHECK(browserSeesBoard(url.substr(5), boardPort));
    } else {
      FUZZ_CHECK(browserSeesBoard(url, boardPort));
    }
  }
  if (d == LinkDecision::inApp && isBoardURL(url, boardPort)) FUZZ_CHECK(browserSeesBoard(url, boardPort));
  // The frame only ever narrows: what the main frame keeps, a subframe keeps too.
  if (linkDecision(url, true, boardPort) == LinkDecision::inApp)
    FUZZ_CHECK(linkDecision(url, false, boardPort) == LinkDecision::inApp);
  return 0;
}
