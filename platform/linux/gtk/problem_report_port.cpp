/*
 * Collects the facts of a problem report, adds the toolkit versions and delivers the text. Within
 * the running app, GtkProblemReports gathers the facts with the window's actual renderer and can
 * copy the text to the clipboard or save it where the user chooses. printProblemReport does the
 * gathering without a window and writes the formatted report to standard output. Both rely on
 * gatherReportFacts and then addToolkitVersions, which extends the facts already gathered.
 */
#include "platform/linux/gtk/problem_report_port.h"

#include <webkit/webkit.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/settings.h"
#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/glib/problem_report_facts.h"
#include "platform/linux/glib/socket_owner.h"
#include "platform/linux/glib/web_sandbox_check.h"
#include "platform/linux/gtk/board_session.h"
#include "platform/linux/gtk/gtk_compat.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

std::string version(unsigned major, unsigned minor, unsigned micro) {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

}  // namespace

// Goes in front of the libraries already listed, GTK first. The numbers come from the loaded
// libraries at run time, not from the headers used for the build.
void addToolkitVersions(ProblemReportFacts& facts) {
  facts.libraries.insert(
      facts.libraries.begin(),
      {{"GTK", version(gtk_get_major_version(), gtk_get_minor_version(), gtk_get_micro_version())},
       {"WebKitGTK", version(webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version())}});
}

// GTK lists the most recently focused window first and owns the list, so it is not freed here.
// Null when the application has no window.
GtkWindow* GtkProblemReports::window() const {
  GList* windows = gtk_application_get_windows(app_);
  return windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
}

std::string GtkProblemReports::localTime() { return localTimeText(); }

bool GtkProblemReports::saveStatusScreens(const std::string& text) {
  // Setup and a failure's log make the logs folder; a screen shown before
  // that is kept with the next one.
  const std::filesystem::path file = statusScreensFile();
  std::error_code ec;
  // True here means there is no failure to report, not that a file was written. With the
  // error_code overload a folder that cannot be examined counts as missing instead of throwing.
  if (!std::filesystem::is_directory(file.parent_path(), ec)) return true;
  // A record for a later report, rewritten often: not worth a wait for the disk.
  return writeFileAtomically(file, text, 0600, nullptr, /*durable=*/false);
}

ProblemReportFacts GtkProblemReports::gather(std::int64_t port,
                                             const std::optional<std::filesystem::path>& failureLog) {
  ReportSources sources;
  sources.port = port;
  sources.failureLog = failureLog;
  sources.sockets = &sockets_;
  sources.sandbox = sandbox_;
  ProblemReportFacts facts = gatherReportFacts(sources);
  addToolkitVersions(facts);
  GtkWindow* w = window();
  // The renderer exists only once the window is realized, hence the "none yet" text. With a
  // GskGLRenderer the line reads "GskGLRenderer in the window; " followed by what
  // gatherReportFacts found, so this must run after it.
  GskRenderer* renderer = w != nullptr ? gtk_native_get_renderer(GTK_NATIVE(w)) : nullptr;
  facts.renderer = (renderer != nullptr ? std::string(G_OBJECT_TYPE_NAME(renderer)) : "none yet (no window drawn)") +
                   " in the window; " + facts.renderer;
  return facts;
}

void GtkProblemReports::copyToClipboard(const std::string& text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
  trace::line("report", "copied");
}

// `done` gets a string only when writing failed; a cancelled chooser and a finished save both give
// nothing. The callback keeps its own copy of `text`, so the caller's string need not outlive the
// choice.
void GtkProblemReports::save(const std::string& suggestedName, const std::string& text,
                             std::function<void(std::optional<std::string>)> done) {
  gtkcompat::chooseSaveFile(window(), desktopTexts()(TextId::saveReportTitle), suggestedName,
                            [text, done = std::move(done)](std::optional<std::filesystem::path> file) {
                              if (!file) return done(std::nullopt);
                              std::string error;
                              if (!writeFileAtomically(*file, text, 0600, &error)) return done(error);
                              trace::line("report", "saved");
                              done(std::nullopt);
                            });
}

int printProblemReport() {
  // The sources below only point to these two locals, so both must outlive the gathering.
  ProcSocketOwners sockets;
  LinuxWebSandbox sandbox(boardSessionFolders);
  ReportSources sources;
  sources.port = K::port();
  sources.sockets = &sockets;
  sources.sandbox = [&sandbox] { return sandbox.look(); };
  sources.askBoard = true;
  sources.readStatusScreens = true;
  ProblemReportFacts facts = gatherReportFacts(sources);
  addToolkitVersions(facts);
  // No window is opened on this path, so the renderer is worded as a forecast.
  facts.renderer = "would be " + facts.renderer;
  const std::string report = formatProblemReport(facts);
  // Standard output is buffered, so a full disk may show only at the flush. The flush is tested
  // first and so runs even after a short write; either failure gives exit status 1.
  const bool written = std::fwrite(report.data(), 1, report.size(), stdout) == report.size();
  if (std::fflush(stdout) != 0 || !written) {
    std::fprintf(stderr, "quillory-desk: the report could not be written to standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace quillory
