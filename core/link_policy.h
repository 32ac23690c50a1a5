#pragma once
// Which URLs are the board, and where every other URL goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

enum class LinkDecision { inApp, outside, refuse };

// Which hosts at the board's port are the board. Every loopback name reaches
// this computer, but not always the same socket: "localhost" and "::1" can reach
// another user's server listening on ::1. The app probes 127.0.0.1 alone and
// checks who listens there, so its own verdicts take that address only.
enum class BoardHosts {
  loopbackNames,  // "127.0.0.1", "localhost", "::1", "[::1]"
  probedAddress,  // "127.0.0.1"
};

// "http://127.0.0.1:<port>": where the board is served; its URLs are this plus a path.
std::string boardOrigin(std::int64_t boardPort);
// Every spelling of the board's origin that isBoardOrigin accepts, as scheme://host:port.
std::vector<std::string> boardOrigins(std::int64_t boardPort, BoardHosts hosts = BoardHosts::loopbackNames);

bool isLocalHost(std::optional<std::string_view> host);
// A missing port or port 0 counts as 80.
bool isBoardOrigin(std::optional<std::string_view> scheme, std::optional<std::string_view> host,
                   std::optional<std::int64_t> port, std::int64_t boardPort,
                   BoardHosts hosts = BoardHosts::loopbackNames);
bool isBoardURL(std::string_view url, std::int64_t boardPort, BoardHosts hosts = BoardHosts::loopbackNames);
LinkDecision linkDecision(std::string_view url, bool mainFrame, std::int64_t boardPort,
                          BoardHosts hosts = BoardHosts::loopbackNames);
bool mediaAllowed(std::string_view scheme, std::string_view host, std::int64_t port, std::int64_t boardPort,
                  BoardHosts hosts = BoardHosts::loopbackNames);

// A request that would reach a program of this computer other than the board
// itself: an address of this computer (any 127/8 address, ::1 and its IPv4
// spellings, 0.0.0.0, ::, "localhost" and its subdomains) at anything but the
// board's probed address and port. Other local services are no page's to
// reach, and cookies do not keep ports apart: the board's would go along.
bool reachesAnotherLocalService(std::string_view url, std::int64_t boardPort);

// Schemes a page's new-window request may hand to the system.
bool isHandedToSystemScheme(std::string_view lowerScheme);

}  // namespace quillory
