#pragma once
// The ProblemReports port on GTK: the facts with the toolkit's own versions and
// the window's renderer, the clipboard, the save dialog. And `--report`, which
// prints the same report with no display, writing nothing.
#include <gtk/gtk.h>

#include "app/ports.h"

namespace quillory {

class GtkProblemReports final : public ProblemReports {
 public:
  GtkProblemReports(GtkApplication* app, SocketOwners& sockets, std::function<WebSandboxCheck()> sandbox)
      : app_(app), sockets_(sockets), sandbox_(std::move(sandbox)) {}
  std::string localTime() override;
  bool saveStatusScreens(const std::string& text) override;
  ProblemReportFacts gather(std::int64_t port, const std::optional<std::filesystem::path>& failureLog) override;
  void copyToClipboard(const std::string& text) override;
  void save(const std::string& suggestedName, const std::string& text,
            std::function<void(std::optional<std::string>)> done) override;

 private:
  GtkWindow* window() const;
  GtkApplication* app_;
  SocketOwners& sockets_;
  std::function<WebSandboxCheck()> sandbox_;
};

// GTK's, WebKitGTK's versions at run time (no display needed).
void addToolkitVersions(ProblemReportFacts& facts);

// `quillory-desk --report`: 0 once printed, 1 when standard output took it not.
int printProblemReport();

}  // namespace quillory
