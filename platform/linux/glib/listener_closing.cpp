#include "platform/linux/glib/listener_closing.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <linux/filter.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

namespace quillory {

namespace {

// Where the destroyed socket's ports are in each message: the netlink header,
// then the diagnostics message with its socket id.
constexpr std::uint32_t kSourcePort =
    NLMSG_HDRLEN + offsetof(inet_diag_msg, id) + offsetof(inet_diag_sockid, idiag_sport);
constexpr std::uint32_t kPeerPort =
    NLMSG_HDRLEN + offsetof(inet_diag_msg, id) + offsetof(inet_diag_sockid, idiag_dport);

// A listening socket has our port as its own and no peer; connections to or
// from the board's server never pass.
bool attachFilter(int fd, std::uint16_t port) {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kSourcePort),  // loaded in network order
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 3),
      BPF_STMT(BPF_LD | BPF_H | BPF_ABS, kPeerPort),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, 0xffff),
      BPF_STMT(BPF_RET | BPF_K, 0),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

}  // namespace

int openListenerClosings(std::uint16_t port) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = (1u << (SKNLGRP_INET_TCP_DESTROY - 1)) | (1u << (SKNLGRP_INET6_TCP_DESTROY - 1));
  // The filter first: nothing of another port is queued before it is in place.
  if (!attachFilter(fd, port) || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

ListenerClosing::ListenerClosing(std::uint16_t port, std::function<void()> closed)
    : port_(port), closed_(std::move(closed)) {
  fd_ = openListenerClosings(port_);
  if (fd_ < 0) return;
  source_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_ERR | G_IO_HUP), readable, this);
}

ListenerClosing::~ListenerClosing() {
  if (source_ != 0) g_source_remove(source_);
  if (fd_ >= 0) ::close(fd_);
}

gboolean ListenerClosing::readable(gint fd, GIOCondition, gpointer data) {
  auto* self = static_cast<ListenerClosing*>(data);
  bool closed = false;
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      // ENOBUFS: the kernel dropped messages; one of them may have been ours.
      if (errno == ENOBUFS) closed = true;
      if (errno == EINTR || errno == ENOBUFS) continue;
      break;
    }
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* message = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      if (ntohs(message->id.idiag_sport) == self->port_ && message->id.idiag_dport == 0) closed = true;
    }
  }
  // The callback may replace this watch: nothing of it is touched afterwards.
  if (closed) {
    auto callback = self->closed_;
    callback();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace quillory
