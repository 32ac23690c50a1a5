#pragma once
// Who owns the listening socket at a loopback address and port: the kernel
// lists every TCP socket of this network namespace with its owner's uid.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/ports.h"

namespace quillory {

class ListenerClosing;

class ProcSocketOwners final : public SocketOwners {
 public:
  // `tables`: the folder holding "tcp" and "tcp6"; `self`: the uid counted as ours.
  explicit ProcSocketOwners(std::filesystem::path tables = "/proc/net", uid_t self = ::geteuid());
  ~ProcSocketOwners() override;
  PortListener listenerAt(Loopback address, std::int64_t port) override;
  void watchClosing(std::int64_t port, std::function<void()> closed) override;

 private:
  std::filesystem::path tables_;
  uid_t self_;
  std::unique_ptr<ListenerClosing> closing_;
};

}  // namespace quillory
