#pragma once
// Real processes, real sockets and scratch folders for the shipping tests.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace shipping {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder below the temporary folder, removed with everything below it; every process whose
// command line names the folder is killed first, so a failing test leaves
// nothing running.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return folder_.path(); }
  void killProcesses() const;

 private:
  quillory::testing::TempFolder folder_{"quillory-shipping"};
};

// Pids of live processes (zombies excluded) whose command line contains `needle`.
std::vector<pid_t> processesMentioning(const std::string& needle);
bool isAlive(pid_t pid);  // exists and is not a zombie

int freePort();

struct Spawned {
  pid_t pid = -1;
  // Exit status, or 128 + signal; nothing when it is still running at the deadline.
  std::optional<int> wait(std::chrono::milliseconds deadline = 60s);
};

// `environment` entries replace or add to this process's environment (an empty
// optional removes the variable). With `ownGroup` the child leads its own
// process group, as the app starts the setup script.
Spawned spawn(const std::vector<std::string>& argv,
              const std::map<std::string, std::optional<std::string>>& environment, bool ownGroup = false,
              const std::optional<fs::path>& output = std::nullopt);

struct Reply {
  int status = 0;  // 0: no HTTP answer
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
};
// One request to 127.0.0.1 without a proxy; 3 s limit.
Reply http(int port, const std::string& path, const std::string& method = "GET", const std::string& userAgent = "");
bool waitForHealth(int port, std::chrono::milliseconds deadline = 10s);

std::string readFile(const fs::path& file);
std::vector<std::string> lines(const std::string& text);

// Something on a port that is not the board: it answers every request with 404,
// or accepts connections and never answers.
class ForeignServer {
 public:
  enum class Kind { notFound, silent };
  ForeignServer(int port, Kind kind);
  ~ForeignServer();
  ForeignServer(const ForeignServer&) = delete;
  ForeignServer& operator=(const ForeignServer&) = delete;

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace shipping
