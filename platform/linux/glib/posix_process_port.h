#pragma once
// The setup process: posix_spawn into a process group of its own, its end
// observed with a GLib child watch on the main context.
#include <glib.h>

#include <memory>
#include <vector>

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
  // descriptor above 2. With `request.output`, stdout and stderr are one pipe
  // instead, whose read end (close-on-exec, never blocking) is read on the main
  // loop until its end, past the child's, for as long as this port lives.
  // `ended` gets the exit status, or the signal number of a signal death, from
  // the main loop; never after the ChildProcess is destroyed. A destroyed
  // ChildProcess is still reaped when it ends.
  LaunchResult launch(const LaunchRequest& request, std::function<void(int status)> ended) override;
  void kill(pid_t target, int signal) override;  // ignores 0 and -1 (our own group, everyone)
  pid_t getpgid(pid_t pid) override;
  pid_t getpgrp() override;
  std::map<std::string, std::string> environment() override;

  struct OutputPipe;

 private:
  GMainContext* context_;
  std::vector<std::shared_ptr<OutputPipe>> pipes_;  // read until their end
};

}  // namespace quillory
