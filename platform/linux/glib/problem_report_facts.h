#pragma once
// What a problem report says of this machine, the board's port and the logs,
// gathered without writing anything: the same for the running app and for
// `quillory-desk --report`. No GTK here; the front end adds its own versions.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/ports.h"
#include "core/problem_report.h"

namespace quillory {

struct ReportSources {
  std::int64_t port = 5055;
  std::optional<std::filesystem::path> failureLog;  // the log a failure message named
  SocketOwners* sockets = nullptr;                  // none: the port's listener is not asked
  std::function<WebSandboxCheck()> sandbox;         // none: not asked
  bool askBoard = false;                            // the running board's version from its own server (ours only)
  bool readStatusScreens = false;                   // from the file the app keeps (and the log the last failure named)
  std::filesystem::path osRelease = "/etc/os-release";
};

ProblemReportFacts gatherReportFacts(const ReportSources& sources);

// <logs>/status-screens.log
std::filesystem::path statusScreensFile();
// Writes `text` as `file` in one step (a temporary file renamed over it) with
// `mode`; false with the system's reason otherwise. Durable: on the disk
// before it returns (a file the user saves).
bool writeFileAtomically(const std::filesystem::path& file, const std::string& text, int mode, std::string* error,
                         bool durable = true);

// The local time now, "2024-05-01 12:34:56".
std::string localTimeText();

}  // namespace quillory
