#include "platform/linux/glib/socket_owner.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/listening_sockets.h"
#include "platform/linux/glib/listener_closing.h"
#include "platform/linux/glib/sock_diag_listeners.h"
#include "platform/linux/glib/trace_line.h"

namespace quillory {

namespace {

// The table's listening sockets; false when it could not be read. A missing
// tcp6 is a kernel without IPv6: nothing listens there.
bool readTable(const std::filesystem::path& file, bool v6, std::vector<TcpListener>& out, std::string& problem) {
  gchar* text = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &text, &length, &error)) {
    const bool absent = v6 && g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
    if (!absent) problem = error->message;
    g_error_free(error);
    return absent;
  }
  const auto found = parseTcpListeners(std::string_view(text, length), v6);
  out.insert(out.end(), found.begin(), found.end());
  g_free(text);
  return true;
}

// Whether no later listener can outrank `l` for connections to `to` while it
// listens. An IPv6 wildcard may be IPv6-only (neither reader says), and then
// another user may still bind 127.0.0.1 or 0.0.0.0 at its port.
bool lasts(const TcpListener& l, Loopback to) {
  if (to == Loopback::v6 || !l.v6) return true;
  static constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const bool mapped = std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), l.address.begin());
  return mapped && !(l.address[12] == 0 && l.address[13] == 0 && l.address[14] == 0 && l.address[15] == 0);
}

}  // namespace

PortListener ProcSocketOwners::listenerAt(Loopback address, std::int64_t port) {
  if (port < 1 || port > 65535) return {};
  const auto p = static_cast<std::uint16_t>(port);
  const gint64 began = trace::enabled() ? g_get_monotonic_time() : 0;
  const char* how = "tables";
  PortListener out;
  if (kernel_) {
    how = "kept";
    std::optional<TcpListener> found = kernel_->kept(address, p);
    std::string problem;
    if (!found) {
      how = "sock_diag";
      const auto listeners = kernel_->listeners(address, p, problem);
      if (listeners) {
        found = listenerFor(*listeners, address, p, self_);
        if (found && lasts(*found, address)) kernel_->keep(address, p, *found);
      } else {
        // Refused once is refused for good (a seccomp filter, a kernel without
        // inet_diag): the tables from now on.
        g_message("Reading /proc/net for the board's port: %s", problem.c_str());
        kernel_.reset();
      }
    }
    if (kernel_) out = answer(found);
  }
  if (!kernel_) out = fromTables(address, p);
  if (trace::enabled()) {
    trace::line("owner-check", std::string(how) + " " + loopbackText(address) + " " + std::to_string(port) + " " +
                                   (out.socket.empty() ? "-" : out.socket) + " uid " + std::to_string(out.uid) + " " +
                                   std::to_string(g_get_monotonic_time() - began) + " us");
  }
  return out;
}

PortListener ProcSocketOwners::fromTables(Loopback address, std::uint16_t port) {
  PortListener out;
  std::vector<TcpListener> listeners;
  // Only IPv6 sockets take connections to ::1; IPv4 ones may come from either table.
  if ((address == Loopback::v4 && !readTable(tables_ / "tcp", false, listeners, out.problem)) ||
      !readTable(tables_ / "tcp6", true, listeners, out.problem)) {
    out.owner = PortListener::Owner::unknown;
    return out;
  }
  return answer(listenerFor(listeners, address, port, self_));
}

PortListener ProcSocketOwners::answer(const std::optional<TcpListener>& found) const {
  PortListener out;
  if (!found) return out;
  out.owner = found->uid == self_ ? PortListener::Owner::us : PortListener::Owner::anotherUser;
  out.uid = found->uid;
  out.socket = listenerText(*found);
  return out;
}

ProcSocketOwners::ProcSocketOwners(std::filesystem::path tables, uid_t self, Reader reader)
    : tables_(std::move(tables)), self_(self) {
  if (reader == Reader::sockDiag) {
    kernel_ = std::make_unique<SockDiagListeners>();
    if (!kernel_->usable()) kernel_.reset();
  }
}

ProcSocketOwners::~ProcSocketOwners() = default;

void ProcSocketOwners::watchClosing(std::int64_t port, std::function<void()> closed) {
  closing_.reset();
  if (!closed || port < 1 || port > 65535) return;
  // The kept answer goes before the caller asks again: the two watches hear
  // of a close from the kernel one after the other, this one maybe first.
  closing_ = std::make_unique<ListenerClosing>(static_cast<std::uint16_t>(port), [this, closed = std::move(closed)] {
    if (kernel_) kernel_->forget();
    closed();
  });
  if (!closing_->watching()) {
    g_message("Can't watch the board's port %d: the page is checked only at its loads", static_cast<int>(port));
    closing_.reset();
  }
}

}  // namespace quillory
