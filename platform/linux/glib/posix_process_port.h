#pragma once
// The setup process: posix_spawn into a process group of its own, its end
// observed with a GLib child watch on the main context.
#include <glib.h>

#include "app/ports.h"

namespace quillory {

class PosixProcessPort final : public ProcessPort {
 public:
  PosixProcessPort();
  ~PosixProcessPort() override;
  PosixProcessPort(const PosixProcessPort&) = delete;
  PosixProcessPort& operator=(const PosixProcessPort&) = delete;

  // Runs `executable` itself (argv[0] = executable, no shell, no PATH search) with
  // exactly `environment`, stdin from /dev/null, stdout/stderr and the working
  // directory inherited, every signal at its default action and unblocked, and no
  // descriptor above 2. `ended` gets the exit status, or the signal number of a
  // signal death, from the main loop; never after the ChildProcess is destroyed.
  // A destroyed ChildProcess is still reaped when it ends.
  LaunchResult launch(const LaunchRequest& request, std::function<void(int status)> ended) override;
  void kill(pid_t target, int signal) override;  // ignores 0 and -1 (our own group, everyone)
  pid_t getpgid(pid_t pid) override;
  pid_t getpgrp() override;
  std::map<std::string, std::string> environment() override;

 private:
  GMainContext* context_;
};

}  // namespace quillory
