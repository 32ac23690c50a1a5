/*
 * Asks the kernel over netlink which TCP sockets listen on a port, and holds on to the answer a
 * caller picked while it stays valid. `listeners` first opens or drains the watch for closings,
 * then dumps one family or both over a long-lived socket; the caller passes its pick to `keep`.
 * `kept` looks at the watch again before giving that pick back. One port is watched at a time, so
 * asking for another drops what was kept.
 */
#include "platform/linux/glib/sock_diag_listeners.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/linux/glib/listener_closing.h"

namespace quillory {

namespace {

// The kernel's filter program for a dump: source port ≥ port and ≤ port.
// Each comparison is two ops (the second holds the port); a "no" that jumps
// past the end rejects the socket.
struct PortFilter {
  inet_diag_bc_op ops[4];
};

// Jumps count bytes from their own op, and each op takes 4, so the program ends at 16. A passed GE
// goes 8 ahead to the LE, whose own 8 lands exactly on 16: accepted. Both failures land on 20 (0 +
// 20 and 8 + 12). The port stays in host byte order here.
PortFilter portFilter(std::uint16_t port) {
  return {{{INET_DIAG_BC_S_GE, 8, 20}, {0, 0, port}, {INET_DIAG_BC_S_LE, 8, 12}, {0, 0, port}}};
}

// Sent as one block of memory, so the order matters: the filter must directly follow the attribute
// header whose payload it is.
struct DumpRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
  nlattr filterHeader;
  PortFilter filter;
};

int openDiagSocket() { return ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG); }

// One family's listeners on `port`; false when the kernel refused (errno-like
// text in `problem`). A kernel without IPv6 has none of them.
bool dumpFamily(int fd, int family, std::uint16_t port, std::vector<TcpListener>& out, std::string& problem) {
  // The socket outlives a dump, and one that returned early may leave replies queued; a new number
  // per dump tells them apart.
  static std::uint32_t sequence = 0;
  DumpRequest q{};
  q.header.nlmsg_len = sizeof q;
  q.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  q.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  q.header.nlmsg_seq = ++sequence;
  q.request.sdiag_family = static_cast<std::uint8_t>(family);
  q.request.sdiag_protocol = IPPROTO_TCP;
  q.request.idiag_states = 1u << TCP_LISTEN;
  q.filterHeader.nla_len = sizeof q.filterHeader + sizeof q.filter;
  q.filterHeader.nla_type = INET_DIAG_REQ_BYTECODE;
  q.filter = portFilter(port);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &q, sizeof q, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof q) {
    problem = std::string("sock_diag request: ") + std::strerror(errno);
    return false;
  }
  alignas(nlmsghdr) char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = std::string("sock_diag reply: ") + std::strerror(errno);
      return false;
    }
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_seq != q.header.nlmsg_seq) continue;  // a late part of an earlier dump
      if (h->nlmsg_type == NLMSG_DONE) return true;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        if (family == AF_INET6 && (e->error == -ENOENT || e->error == -EAFNOSUPPORT)) return true;
        problem = std::string("sock_diag: ") + std::strerror(-e->error);
        return false;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // Replies carry the port in network byte order, unlike the filter, hence the ntohs.
      if (m->idiag_state != TCP_LISTEN || ntohs(m->id.idiag_sport) != port) continue;
      TcpListener l;
      l.v6 = m->idiag_family == AF_INET6;
      std::memcpy(l.address.data(), m->id.idiag_src, l.v6 ? 16 : 4);
      l.port = port;
      l.uid = m->idiag_uid;
      l.inode = m->idiag_inode;
      out.push_back(l);
    }
  }
}

}  // namespace

SockDiagListeners::SockDiagListeners() : dump_(openDiagSocket()) {}

SockDiagListeners::~SockDiagListeners() {
  if (dump_ >= 0) ::close(dump_);
  if (closings_ >= 0) ::close(closings_);
}

std::optional<std::vector<TcpListener>> SockDiagListeners::listeners(Loopback address, std::uint16_t port,
                                                                     std::string& problem) {
  if (dump_ < 0) {
    problem = "no sock_diag socket";
    return std::nullopt;
  }
  // The watch first: a close after the dump is queued for `kept` to see.
  if (!watchClosings(port)) kept_.clear();
  std::vector<TcpListener> out;
  if (address == Loopback::v4 && !dumpFamily(dump_, AF_INET, port, out, problem)) return std::nullopt;
  if (!dumpFamily(dump_, AF_INET6, port, out, problem)) return std::nullopt;
  return out;
}

bool SockDiagListeners::watchClosings(std::uint16_t port) {
  if (closings_ >= 0 && watched_ == port) {
    if (closedSince()) kept_.clear();
    return true;
  }
  // The old watch hears nothing of the new port, so its answers go with it. If opening fails,
  // `closings_` stays negative and the next call tries again.
  if (closings_ >= 0) ::close(closings_);
  kept_.clear();
  watched_ = port;
  closings_ = openListenerClosings(port);
  return closings_ >= 0;
}

// Whether anything passed the filter since the last look (a lost message may
// have been one): reads the queue empty.
bool SockDiagListeners::closedSince() {
  bool closed = false;
  alignas(nlmsghdr) char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(closings_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      closed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOBUFS) {
      closed = true;
      continue;
    }
    // Normally EAGAIN: the queue is empty, and MSG_DONTWAIT returns instead of blocking.
    return closed;
  }
}

// Without a watch on this very port nothing would tell when the answer goes stale, so it is
// silently not kept.
void SockDiagListeners::keep(Loopback address, std::uint16_t port, const TcpListener& picked) {
  if (closings_ < 0 || watched_ != port) return;
  kept_[{address, port}] = picked;
}

std::optional<TcpListener> SockDiagListeners::kept(Loopback address, std::uint16_t port) {
  if (closings_ < 0 || watched_ != port || kept_.empty()) return std::nullopt;
  // One close drops the answers for both loopback addresses, as the message is not matched to a
  // listener.
  if (closedSince()) {
    kept_.clear();
    return std::nullopt;
  }
  const auto it = kept_.find({address, port});
  if (it == kept_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quillory
