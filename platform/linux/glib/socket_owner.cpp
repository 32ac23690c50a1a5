#include "platform/linux/glib/socket_owner.h"

#include <glib.h>

#include <string>
#include <vector>

#include "core/listening_sockets.h"
#include "platform/linux/glib/listener_closing.h"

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

}  // namespace

PortListener ProcSocketOwners::listenerAt(Loopback address, std::int64_t port) {
  PortListener answer;
  if (port < 1 || port > 65535) return answer;
  std::vector<TcpListener> listeners;
  // Only IPv6 sockets take connections to ::1; IPv4 ones may come from either table.
  if ((address == Loopback::v4 && !readTable(tables_ / "tcp", false, listeners, answer.problem)) ||
      !readTable(tables_ / "tcp6", true, listeners, answer.problem)) {
    answer.owner = PortListener::Owner::unknown;
    return answer;
  }
  const auto found = listenerFor(listeners, address, static_cast<std::uint16_t>(port), self_);
  if (!found) return answer;
  answer.owner = found->uid == self_ ? PortListener::Owner::us : PortListener::Owner::anotherUser;
  answer.uid = found->uid;
  answer.socket = listenerText(*found);
  return answer;
}

ProcSocketOwners::ProcSocketOwners(std::filesystem::path tables, uid_t self)
    : tables_(std::move(tables)), self_(self) {}

ProcSocketOwners::~ProcSocketOwners() = default;

void ProcSocketOwners::watchClosing(std::int64_t port, std::function<void()> closed) {
  closing_.reset();
  if (!closed || port < 1 || port > 65535) return;
  closing_ = std::make_unique<ListenerClosing>(static_cast<std::uint16_t>(port), std::move(closed));
  if (!closing_->watching()) {
    g_message("Can't watch the board's port %d: the page is checked only at its loads", static_cast<int>(port));
    closing_.reset();
  }
}

}  // namespace quillory
