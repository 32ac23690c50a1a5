#pragma once
// The board's address as the app knows it: 127.0.0.1 at the board's port, the
// one address it probes and checks the listener of. "localhost" and "::1" can
// reach another user's server listening on ::1, so every rule the app applies
// takes this address alone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/link_policy.h"

namespace quillory {

struct BoardAddress {
  static constexpr BoardHosts kHosts = BoardHosts::probedAddress;
  std::int64_t port = 0;

  bool holds(std::string_view url) const { return isBoardURL(url, port, kHosts); }
  LinkDecision decide(std::string_view url, bool mainFrame) const { return linkDecision(url, mainFrame, port, kHosts); }
  bool allowsCapture(std::string_view scheme, std::string_view host, std::int64_t atPort) const {
    return mediaAllowed(scheme, host, atPort, port, kHosts);
  }
  std::vector<std::string> origins() const { return boardOrigins(port, kHosts); }
};

}  // namespace quillory
