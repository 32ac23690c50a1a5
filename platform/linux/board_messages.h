#pragma once
// What the board's web view and its web process extension say to each other,
// declared once for both sides.
#include <glib.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "core/link_policy.h"

namespace quillory::board_messages {

// A main-frame page request the extension holds goes on to this scheme plus
// its address: nobody serves it, so the load fails where it stands (no empty
// page over the board), and the app knows the address by the name.
inline constexpr char kHeldScheme[] = "quillory-held:";

inline std::string held(const char* uri) { return std::string(kHeldScheme) + uri; }
// The address a held request was for; any other address as it is.
inline const char* unheld(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, kHeldScheme) ? uri + std::strlen(kHeldScheme) : uri;
}

// Extension → view: a main-frame page request was held; its address ("s").
inline constexpr char kMainFrameRequest[] = "main-frame-request";
// View → page: starts the page's web process; nobody answers it.
inline constexpr char kStart[] = "start";

// The extension's initialization data: which pages are the board, as the
// app's own link rule reads them (the board's port, and the hosts at it that
// count). Without it nothing is the board.
struct Board {
  std::int64_t port = 0;
  BoardHosts hosts = BoardHosts::probedAddress;
};

inline constexpr char kInitializationType[] = "(xs)";

inline const char* hostsName(BoardHosts hosts) {
  switch (hosts) {
    case BoardHosts::loopbackNames: return "loopback-names";
    case BoardHosts::probedAddress: break;
  }
  return "probed-address";
}

inline GVariant* initializationData(const Board& board) {
  return g_variant_new(kInitializationType, static_cast<gint64>(board.port), hostsName(board.hosts));
}

inline std::optional<Board> readInitializationData(GVariant* data) {
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(kInitializationType))) return std::nullopt;
  gint64 port = 0;
  const char* hosts = nullptr;
  g_variant_get(data, "(x&s)", &port, &hosts);
  Board board;
  board.port = port;
  if (std::strcmp(hosts, hostsName(BoardHosts::loopbackNames)) == 0) {
    board.hosts = BoardHosts::loopbackNames;
  } else if (std::strcmp(hosts, hostsName(BoardHosts::probedAddress)) != 0) {
    return std::nullopt;
  }
  return board;
}

}  // namespace quillory::board_messages
