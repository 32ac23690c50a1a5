#pragma once
// The listening TCP sockets of one port, asked of the kernel's socket
// diagnostics over netlink: a dump of IPv4 and IPv6 sockets that the kernel
// itself filters down to the state LISTEN and the port, each with its owner's
// uid and its inode. A few hundred microseconds where /proc/net/tcp{,6}, every
// socket of the machine printed as text, takes milliseconds on a busy one.
//
// An answer is kept until the kernel says a listener of its port closed: a
// listener's owner never changes, and while it listens no other user can bind
// the port in its place (the kernel refuses, and shares a port only among
// sockets of one uid), so every verdict of a launch gets the one answer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/listening_sockets.h"

namespace quillory {

class SockDiagListeners {
 public:
  SockDiagListeners();
  ~SockDiagListeners();
  SockDiagListeners(const SockDiagListeners&) = delete;
  SockDiagListeners& operator=(const SockDiagListeners&) = delete;

  // False when the kernel refused the netlink socket (then nothing here works).
  bool usable() const { return dump_ >= 0; }

  // The listeners a connection to `address`:`port` may reach: IPv4 and IPv6
  // ones for 127.0.0.1, IPv6 ones for ::1. Nothing when the kernel refused the
  // dump (`problem` says why).
  std::optional<std::vector<TcpListener>> listeners(Loopback address, std::uint16_t port, std::string& problem);

  // The listener picked from the last `listeners(address, port)`, given back
  // by `kept` until a listener of the port closes (the watch for it starts
  // before that dump, so no close between the two is missed). "Nobody" is
  // never kept: anyone may bind a free port at any moment.
  void keep(Loopback address, std::uint16_t port, const TcpListener& picked);
  std::optional<TcpListener> kept(Loopback address, std::uint16_t port);
  // Told of a close by another watch: nothing kept is used again.
  void forget() { kept_.clear(); }

 private:
  bool watchClosings(std::uint16_t port);
  bool closedSince();
  int dump_ = -1;
  int closings_ = -1;  // destroyed listeners of `watched_`
  std::uint16_t watched_ = 0;
  std::map<std::pair<Loopback, std::uint16_t>, TcpListener> kept_;
};

}  // namespace quillory
