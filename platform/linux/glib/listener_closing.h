#pragma once
// The kernel's word that a TCP socket was destroyed, filtered down to the
// listening sockets of one port: a netlink socket of the socket-diagnostics
// family subscribed to its destroy groups (no privilege needed), with a socket
// filter so that the thousands of other sockets closing on a busy machine
// never wake the app.
#include <glib.h>

#include <cstdint>
#include <functional>

namespace quillory {

// A non-blocking netlink socket that the kernel tells of each closed
// listener of `port` (each message one closed socket); -1 where it refuses.
int openListenerClosings(std::uint16_t port);

class ListenerClosing {
 public:
  // Nothing is watched when the kernel refuses (`watching()` is false).
  ListenerClosing(std::uint16_t port, std::function<void()> closed);
  ~ListenerClosing();
  ListenerClosing(const ListenerClosing&) = delete;
  ListenerClosing& operator=(const ListenerClosing&) = delete;
  bool watching() const { return source_ != 0; }

 private:
  static gboolean readable(gint fd, GIOCondition condition, gpointer self);
  std::uint16_t port_;
  std::function<void()> closed_;
  int fd_ = -1;
  guint source_ = 0;
};

}  // namespace quillory
