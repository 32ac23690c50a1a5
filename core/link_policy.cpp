/*
 * Decides how a URL relates to the board's address: whether it stays in the window, goes to the
 * system or is refused, and whether it reaches some other service on this computer. isBoardOrigin
 * is the shared test behind isBoardURL, linkDecision and mediaAllowed. reachesAnotherLocalService
 * does not use it: it knows more spellings of this computer, but exempts a single board address.
 * No state is kept, so callers pass the board's port each time.
 */
#include "core/link_policy.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/url.h"

namespace quillory {

namespace {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isOneOf(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

bool isLocalHost(std::optional<std::string_view> host) {
  if (!host) return false;
  return isOneOf(asciiLower(*host), {"127.0.0.1", "localhost", "::1", "[::1]"});
}

bool isBoardOrigin(std::optional<std::string_view> scheme, std::optional<std::string_view> host,
                   std::optional<std::int64_t> port, std::int64_t boardPort, BoardHosts hosts) {
  if (asciiLower(scheme.value_or("")) != "http") return false;
  // A missing host fails in both modes: an empty optional is unequal to the address, and
  // isLocalHost refuses it.
  if (hosts == BoardHosts::probedAddress ? host != "127.0.0.1" : !isLocalHost(host)) return false;
  const std::int64_t effective = (port && *port != 0) ? *port : 80;
  return effective == boardPort;
}

namespace {

// 127/8 or 0.0.0.0, written as the four decimal numbers WebKit writes.
bool isLocalIPv4(std::string_view host) {
  // Only digits and dots pass, so a name such as "127.example.com" is not taken for an address by
  // its first characters.
  if (host.empty() || host.find_first_not_of("0123456789.") != std::string_view::npos) return false;
  if (std::count(host.begin(), host.end(), '.') != 3) return false;
  return host.starts_with("127.") || host == "0.0.0.0";
}

bool isThisComputer(std::string host) {
  host = asciiLower(host);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // A final dot marks a fully qualified name, so "localhost." is the same host as "localhost".
  if (host.ends_with('.')) host.pop_back();
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  if (host == "::1" || host == "::" || isLocalIPv4(host)) return true;
  // IPv4-mapped spellings: dotted, or as WebKit writes them (::ffff:7f00:1).
  if (!host.starts_with("::ffff:")) return false;
  const std::string rest = host.substr(7);
  return isLocalIPv4(rest) || rest.starts_with("7f") || rest == "0:0";
}

}  // namespace

bool reachesAnotherLocalService(std::string_view url, std::int64_t boardPort) {
  const auto parts = parseUrl(url);
  if (!parts || !parts->host) return false;
  if (!isOneOf(parts->scheme, {"http", "https", "ws", "wss"})) return false;
  if (!isThisComputer(*parts->host)) return false;
  // The board's own address, for its pages and its sockets.
  const bool plain = parts->scheme == "http" || parts->scheme == "ws";
  // The default of 80 counts only for http and ws; https and wss already fail the plain test
  // below.
  const std::int64_t port = (parts->port && *parts->port != 0) ? *parts->port : 80;
  return !(plain && *parts->host == "127.0.0.1" && port == boardPort);
}

std::string boardOrigin(std::int64_t boardPort) { return "http://127.0.0.1:" + std::to_string(boardPort); }

std::vector<std::string> boardOrigins(std::int64_t boardPort, BoardHosts hosts) {
  const std::string port = ":" + std::to_string(boardPort);
  if (hosts == BoardHosts::probedAddress) return {"http://127.0.0.1" + port};
  // The same three hosts that isLocalHost accepts, so the two must change together. The IPv6
  // address needs brackets to set it apart from the port.
  return {"http://127.0.0.1" + port, "http://localhost" + port, "http://[::1]" + port};
}

bool isBoardURL(std::string_view url, std::int64_t boardPort, BoardHosts hosts) {
  const auto parts = parseUrl(url);
  if (!parts) return false;
  std::optional<std::string_view> host;
  if (parts->host) host = *parts->host;
  return isBoardOrigin(parts->scheme, host, parts->port, boardPort, hosts);
}

LinkDecision linkDecision(std::string_view url, bool mainFrame, std::int64_t boardPort, BoardHosts hosts) {
  // The scheme decides the row even where the rest does not parse.
  const std::string scheme = urlScheme(url).value_or("");

  if (scheme == "http" || scheme == "https") {
    if (isBoardURL(url, boardPort, hosts)) return LinkDecision::inApp;
    // A foreign page may load inside a frame, but in the main frame it would replace the board, so
    // it goes outside.
    return mainFrame ? LinkDecision::outside : LinkDecision::inApp;
  }
  if (scheme == "about") {
    const std::string whole = asciiLower(url);
    // The whole URL must match, so "about:blank#x" is refused.
    return (whole == "about:blank" || whole == "about:srcdoc") ? LinkDecision::inApp : LinkDecision::refuse;
  }
  if (scheme == "blob") {
    // Skips the five characters of "blob:"; what follows starts with the origin that made the
    // blob, and that origin must be the board's.
    const auto inner = url.substr(5);
    return isBoardURL(inner, boardPort, hosts) ? LinkDecision::inApp : LinkDecision::refuse;
  }
  if (scheme == "data") return mainFrame ? LinkDecision::refuse : LinkDecision::inApp;
  // http and https were settled above, so only the other schemes on the list, such as mailto and
  // tel, get here.
  if (isHandedToSystemScheme(scheme)) return mainFrame ? LinkDecision::outside : LinkDecision::refuse;
  return LinkDecision::refuse;
}

bool mediaAllowed(std::string_view scheme, std::string_view host, std::int64_t port, std::int64_t boardPort,
                  BoardHosts hosts) {
  return isBoardOrigin(scheme, host, port, boardPort, hosts);
}

bool isHandedToSystemScheme(std::string_view lowerScheme) {
  // Compared as given, so the caller must pass the scheme in lower case.
  return isOneOf(lowerScheme, {"http", "https", "mailto", "tel", "facetime", "sms"});
}

}  // namespace quillory
