#pragma once
// One run of the setup script: the process and its group, its progress file
// read every 0.4 s, the stall watchdog, and the stop that sends SIGTERM and,
// 5 s later, SIGKILL. It tells its owner what the script reported and how the
// run ended; what the user sees is the owner's business.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/callbacks.h"
#include "app/ports.h"
#include "core/progress.h"
#include "core/texts.h"

namespace quillory {

struct SetupEnding {
  enum class Outcome { succeeded, busy, stopped, failed };
  Outcome outcome = Outcome::succeeded;
  std::string message;    // stopped and failed: what the user reads
  int status = 0;         // the script's exit status (or signal number)
  bool reported = false;  // failed: the message is the script's own error report
};

class SetupRun {
 public:
  struct Events {
    std::function<void(const SetupProgress&)> reported;  // a new report, never an error report
    std::function<void(double ceiling)> polled;          // after each read: the bar's ceiling now
    std::function<void(const SetupEnding&)> ended;
    // What the script of the latest run (or what it left running) wrote to its stdout and stderr.
    std::function<void(std::string_view bytes)> output;
  };

  SetupRun(Ports ports, const Texts& texts, std::optional<double> stallOverride, Events events);
  ~SetupRun();
  SetupRun(const SetupRun&) = delete;
  SetupRun& operator=(const SetupRun&) = delete;

  // Starts `script` in `mode` (QUILLORY_LAUNCHER_MODE); the launch failure's
  // description when it could not.
  std::optional<std::string> start(const std::filesystem::path& script, const std::string& mode = "serve");
  // Stops the running script with `reason` as what the run ends with.
  void stop(const std::string& reason);
  // At quit: the script and its group are told to end, the groups of earlier
  // runs are killed, and the progress file goes once nothing writes to it.
  void abandon();

  bool running() const { return process_ != nullptr; }
  const std::optional<std::filesystem::path>& progressFile() const { return progressFile_; }

 private:
  void read();
  void ended(int status);
  void checkStall();
  void signal(int signal);
  bool serverStepReached() const;
  void endGroup();

  Ports ports_;
  const Texts& texts_;
  std::optional<double> stallOverride_;
  Events events_;

  std::unique_ptr<ChildProcess> process_;
  std::optional<std::filesystem::path> progressFile_;
  std::unique_ptr<Timer> progressTimer_;
  std::optional<SetupProgress> lastProgress_;
  std::optional<std::string> lastProgressRaw_;
  TimePoint lastProgressChange_;
  std::optional<std::string> stopReason_;
  std::unique_ptr<Timer> killTimer_;
  // The running script's own process group, and when a stop sent it SIGTERM.
  std::optional<pid_t> group_;
  std::optional<TimePoint> groupTerminated_;
  // Groups of failed or stopped runs still due their SIGKILL.
  std::set<pid_t> leftoverGroups_;
  std::uint64_t runs_ = 0;  // an earlier run's output pipe may still be read: only the latest one's counts
  Callbacks callbacks_;
};

}  // namespace quillory
