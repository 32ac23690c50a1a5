#pragma once
// Which URLs are the board, and where every other URL goes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

enum class LinkDecision { inApp, outside, refuse };

// "http://127.0.0.1:<port>": where the board is served; its URLs are this plus a path.
std::string boardOrigin(std::int64_t boardPort);
// Every spelling of the board's origin that isBoardOrigin accepts, as scheme://host:port.
std::vector<std::string> boardOrigins(std::int64_t boardPort);

bool isLocalHost(std::optional<std::string_view> host);
// A missing port or port 0 counts as 80.
bool isBoardOrigin(std::optional<std::string_view> scheme, std::optional<std::string_view> host,
                   std::optional<std::int64_t> port, std::int64_t boardPort);
bool isBoardURL(std::string_view url, std::int64_t boardPort);
LinkDecision linkDecision(std::string_view url, bool mainFrame, std::int64_t boardPort);
bool mediaAllowed(std::string_view scheme, std::string_view host, std::int64_t port, std::int64_t boardPort);

// Schemes a page's new-window request may hand to the system.
bool isHandedToSystemScheme(std::string_view lowerScheme);

}  // namespace quillory
