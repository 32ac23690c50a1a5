#pragma once
// Who owns the listening socket at a loopback address and port: the kernel
// names each TCP socket of this network namespace with its owner's uid. Asked
// through its socket diagnostics (sock_diag_listeners.h); where netlink is
// refused, read from its tables in /proc/net.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/ports.h"
#include "core/listening_sockets.h"

namespace quillory {

class ListenerClosing;
class SockDiagListeners;

class ProcSocketOwners final : public SocketOwners {
 public:
  enum class Reader {
    sockDiag,  // netlink first, the tables only where it is refused
    tables,    // the tables alone
  };
  // `tables`: the folder holding "tcp" and "tcp6"; `self`: the uid counted as ours.
  explicit ProcSocketOwners(std::filesystem::path tables = "/proc/net", uid_t self = ::geteuid(),
                            Reader reader = Reader::sockDiag);
  ~ProcSocketOwners() override;
  PortListener listenerAt(Loopback address, std::int64_t port) override;
  void watchClosing(std::int64_t port, std::function<void()> closed) override;

 private:
  PortListener fromTables(Loopback address, std::uint16_t port);
  PortListener answer(const std::optional<TcpListener>& found) const;
  std::filesystem::path tables_;
  uid_t self_;
  std::unique_ptr<SockDiagListeners> kernel_;  // none: the tables
  std::unique_ptr<ListenerClosing> closing_;
};

}  // namespace quillory
