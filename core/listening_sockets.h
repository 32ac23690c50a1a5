#pragma once
// The kernel's table of listening TCP sockets, and which of them a connection
// to a loopback address reaches: the one whose owner the app has to trust.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

enum class Loopback { v4, v6 };  // 127.0.0.1, ::1

std::string loopbackText(Loopback address);  // "127.0.0.1", "::1"

struct TcpListener {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};  // network order; IPv4 in the first four
  std::uint16_t port = 0;
  std::uint32_t uid = 0;    // the socket's owner, as the kernel names it to us
  std::uint64_t inode = 0;  // the socket's inode, as in /proc/PID/fd (0: not given)
};

// "127.0.0.1:5055", "[::]:5055", "[::ffff:127.0.0.1]:5055"
std::string listenerText(const TcpListener& listener);

// The listening sockets of a table in the form of /proc/net/tcp (`v6`:
// /proc/net/tcp6): addresses as the kernel prints them, each 32-bit word in this
// machine's byte order. Lines in any other state, and lines that do not parse,
// are left out.
std::vector<TcpListener> parseTcpListeners(std::string_view table, bool v6);

// The socket the kernel hands a connection to `to`:`port`: one bound to that
// very address before a wildcard, and for IPv4 an IPv4 socket before an IPv6
// one. Among sockets it ranks alike (a port shared with SO_REUSEPORT), one that
// `self` does not own, if there is one. Nothing when none listens there.
std::optional<TcpListener> listenerFor(const std::vector<TcpListener>& listeners, Loopback to, std::uint16_t port,
                                       std::uint32_t self);

}  // namespace quillory
