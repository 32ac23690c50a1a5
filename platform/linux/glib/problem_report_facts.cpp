/*
 * Collects the facts of a problem report as plain text, from versions and the display session to
 * log tails. gatherReportFacts runs the helpers in turn on the calling thread and fills one
 * struct; most facts that cannot be had become a short text saying why, so one failure does not
 * stop the rest. Two steps depend on order: the port's owner is looked up before the board is
 * asked, and kept status screens are parsed before the logs are chosen, since the last screen can
 * name one more log. Separate helpers write text files, either quickly or durably.
 */
#include "platform/linux/glib/problem_report_facts.h"

#include <fcntl.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/settings.h"
#include "build_info.h"
#include "core/health.h"
#include "core/log_path.h"
#include "core/renderer_choice.h"
#include "core/settings_rules.h"
#include "platform/linux/glib/graphics_facts.h"

extern char** environ;

namespace fs = std::filesystem;

namespace quillory {
namespace {

constexpr std::size_t kTailBytes = 256 * 1024;

// The end of a regular file, from a line's start; why not otherwise.
ReportLog readLog(std::string title, const fs::path& file) {
  // "none" stands for a file that does not exist. gatherReportFacts compares against this exact
  // word, so changing it here means changing it there too.
  ReportLog log{std::move(title), file.string(), std::nullopt, "none"};
  // O_NOFOLLOW makes a link in the last path component fail to open, which is then reported as
  // unreadable. O_NONBLOCK keeps a FIFO without a writer from hanging the open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) log.absent = std::string("unreadable: ") + g_strerror(errno);
    return log;
  }
  // The check runs on the open descriptor, so it describes the very file that is read even if the
  // path is replaced meanwhile.
  struct stat st = {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    log.absent = "not a regular file";
    return log;
  }
  // A file of 300 KiB (307200 bytes) gives 307200 - 262144 = 45056 as the start; one of 256 KiB or
  // less is read from 0.
  const off_t from = st.st_size > static_cast<off_t>(kTailBytes) ? st.st_size - static_cast<off_t>(kTailBytes) : 0;
  std::string text(static_cast<std::size_t>(st.st_size - from), '\0');
  std::size_t got = 0;
  // The size was fixed above: lines appended during the read are left out, and a file that shrinks
  // ends the loop with a zero read, after which the text is cut to what arrived.
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  // A line cut by the start of the tail is no line.
  if (from > 0) text.erase(0, std::min(text.size(), text.find('\n') + 1));
  log.text = std::move(text);
  return log;
}

std::pair<std::string, std::string> osRelease(const fs::path& file) {
  std::ifstream in(file);
  // The fallback is used only when the given file cannot be opened, not when it lacks the wanted
  // keys.
  if (!in) in.open("/usr/lib/os-release");
  std::string name, version, line;
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    if (key != "PRETTY_NAME" && key != "VERSION_ID") continue;
    std::string value = line.substr(eq + 1);
    // Values may carry shell quotes: "12" in quotes becomes 12. A badly quoted value makes this
    // return null, and the raw text is kept.
    if (char* unquoted = g_shell_unquote(value.c_str(), nullptr)) {
      value = unquoted;
      g_free(unquoted);
    }
    (key == "PRETTY_NAME" ? name : version) = value;
  }
  return {name.empty() ? "unknown (no os-release)" : name, version.empty() ? "none" : version};
}

std::string sessionText() {
  const char* type = g_getenv("XDG_SESSION_TYPE");
  const char* wayland = g_getenv("WAYLAND_DISPLAY");
  const char* x11 = g_getenv("DISPLAY");
  std::string text;
  // Wayland is tested first because a Wayland session often sets DISPLAY as well, for X11
  // programs. An empty variable counts as unset.
  if (wayland != nullptr && *wayland != '\0') {
    text = std::string("Wayland (WAYLAND_DISPLAY=") + wayland + ")";
  } else if (x11 != nullptr && *x11 != '\0') {
    text = std::string("X11 (DISPLAY=") + x11 + ")";
  } else {
    text = "no display";
  }
  if (type != nullptr && *type != '\0') text += std::string(", XDG_SESSION_TYPE=") + type;
  return text;
}

std::string rendererText() {
  const GraphicsFacts& g = machineGraphics();
  const char* asked = rendererToRequest(g);
  std::string text = asked != nullptr ? std::string(asked) + " (asked for by the app)" : "GTK's own choice";
  text += g.rendererSetting ? ", GSK_RENDERER=" + *g.rendererSetting : std::string();
  text += g.alwaysSoftware ? ", LIBGL_ALWAYS_SOFTWARE=" + *g.alwaysSoftware : std::string();
  text += std::string(", GPU render node: ") + (g.renderNode || g.vendorGpuNode ? "yes" : "no");
  text += std::string(", GL: ") + (glGoesUnused(g) ? "off" : "on");
  return text;
}

std::string sandboxText(const WebSandboxCheck& c) {
  std::string text;
  switch (c.outcome) {
    // Success returns at once; the other outcomes break out to have the reason and details added,
    // as in "user namespaces refused (reason); detail".
    case WebSandboxCheck::Outcome::ok: return "ok";
    case WebSandboxCheck::Outcome::namespacesRefused: text = "user namespaces refused"; break;
    case WebSandboxCheck::Outcome::notAFolder: text = "not a folder: " + c.path; break;
    case WebSandboxCheck::Outcome::folderUnusable: text = "folder unusable: " + c.path; break;
  }
  if (!c.reason.empty()) text += " (" + c.reason + ")";
  for (const std::string& d : c.details) text += "; " + d;
  return text;
}

std::string listenerText(const PortListener& l) {
  switch (l.owner) {
    case PortListener::Owner::nobody: return "nobody";
    case PortListener::Owner::us: return "this user (uid " + std::to_string(l.uid) + ", " + l.socket + ")";
    case PortListener::Owner::anotherUser: return "another user: uid " + std::to_string(l.uid) + " (" + l.socket + ")";
    case PortListener::Owner::unknown: return "unknown: " + l.problem;
  }
  return "unknown";
}

// The board's own answer to /api/health: no proxy, a short wait.
std::string askBoardVersion(std::int64_t port) {
  SoupSession* session = soup_session_new_with_options("timeout", 2u, "idle-timeout", 2u, nullptr);
  // A null resolver makes the session connect directly, so proxy settings of the desktop cannot
  // divert a loopback request.
  soup_session_set_proxy_resolver(session, nullptr);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/health";
  SoupMessage* message = soup_message_new("GET", url.c_str());
  std::string text = "no answer";
  if (message != nullptr) {
    soup_message_headers_replace(soup_message_get_request_headers(message), "Accept", "application/json");
    GError* error = nullptr;
    // This blocks the calling thread until the reply is complete or fails. An HTTP error status
    // still yields a body; null means the exchange itself failed.
    GBytes* body = soup_session_send_and_read(session, message, nullptr, &error);
    if (body != nullptr) {
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
      const int status = static_cast<int>(soup_message_get_status(message));
      // g_bytes_get_data may return null for an empty body, so a valid pointer is put in its
      // place.
      const Health health = readHealthReply(status, std::string_view(data != nullptr ? data : "", size));
      text =
          health.up ? health.version.value_or("up, no version said") : "not up (HTTP " + std::to_string(status) + ")";
      g_bytes_unref(body);
    } else if (error != nullptr) {
      text = std::string("no answer (") + error->message + ")";
      g_error_free(error);
    }
    g_object_unref(message);
  }
  g_object_unref(session);
  return text;
}

ReportPairs ourVariables() {
  ReportPairs vars;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    // The split is at the first "=", so QUILLORY_X=a=b gives the value "a=b".
    if (!entry.starts_with("QUILLORY_") || eq == std::string_view::npos) continue;
    vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  std::sort(vars.begin(), vars.end());
  return vars;
}

}  // namespace

fs::path statusScreensFile() { return Paths::logs() / "status-screens.log"; }

std::string localTimeText() {
  GDateTime* now = g_date_time_new_now_local();
  gchar* text = g_date_time_format(now, "%Y-%m-%d %H:%M:%S");
  std::string out = text != nullptr ? text : "";
  g_free(text);
  g_date_time_unref(now);
  return out;
}

namespace {
// A temporary file beside `file`, renamed over it: readers see the old text or
// the new, never a part; nothing waits for the disk.
bool replaceWithoutSync(const fs::path& file, const std::string& text, int mode, std::string* why) {
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // g_mkstemp_full writes the chosen name into this string, which the rename and unlink below then
  // use.
  std::string temp = file.string() + ".XXXXXX";
  const int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (why != nullptr) *why = std::strerror(errno);
    return false;
  }
  // A few kilobytes: one write, or the disk is full.
  const ssize_t written = ::write(fd, text.data(), text.size());
  // A short write sets no errno, so it is reported as a full disk: 3000 of 4096 bytes written
  // gives ENOSPC.
  int failure = written == static_cast<ssize_t>(text.size()) ? 0 : written < 0 ? errno : ENOSPC;
  // An earlier failure is kept, so the caller hears the first cause and not a later one.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), file.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    // The saved code is used because unlink may have changed errno.
    if (why != nullptr) *why = std::strerror(failure);
    return false;
  }
  return true;
}
}  // namespace

// `why` may be null, and is written only on failure.
bool writeFileAtomically(const fs::path& file, const std::string& text, int mode, std::string* why, bool durable) {
  if (!durable) return replaceWithoutSync(file, text, mode, why);
  GError* error = nullptr;
  const bool ok = g_file_set_contents_full(file.c_str(), text.data(), static_cast<gssize>(text.size()),
                                           G_FILE_SET_CONTENTS_DURABLE, mode, &error);
  if (!ok && why != nullptr) *why = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return ok;
}

ProblemReportFacts gatherReportFacts(const ReportSources& s) {
  ProblemReportFacts f;
  f.created = localTimeText();
  f.appVersion = QUILLORY_BUILD_VERSION;
  std::tie(f.osName, f.osVersion) = osRelease(s.osRelease);
  f.libraries = {{"GLib", std::to_string(glib_major_version) + "." + std::to_string(glib_minor_version) + "." +
                              std::to_string(glib_micro_version)},
                 {"libsoup", std::to_string(soup_get_major_version()) + "." + std::to_string(soup_get_minor_version()) +
                                 "." + std::to_string(soup_get_micro_version())}};
  f.renderer = rendererText();
  f.session = sessionText();
  f.sandbox = s.sandbox ? sandboxText(s.sandbox()) : "not checked";
  const std::string socket = "127.0.0.1:" + std::to_string(s.port);
  // Without a socket lookup the owner stays unknown, so the report says "unknown: not asked" and
  // the board is not contacted even when askBoard is set.
  PortListener listener{PortListener::Owner::unknown, 0, {}, "not asked"};
  if (s.sockets != nullptr) listener = s.sockets->listenerAt(Loopback::v4, s.port);
  f.portOwner = socket + ": " + listenerText(listener);
  if (s.askBoard) {
    // Never a word to another user's program.
    switch (listener.owner) {
      case PortListener::Owner::us: f.boardVersion = askBoardVersion(s.port); break;
      case PortListener::Owner::nobody: f.boardVersion = "not running (nothing listens on its port)"; break;
      case PortListener::Owner::anotherUser:
      case PortListener::Owner::unknown:
        f.boardVersion = "not asked (the port's listener is not known to be this user's)";
        break;
    }
  }
  const fs::path logs = Paths::logs();
  f.dataFolder = Paths::dataHome().string();
  f.logFolder = logs.string();
  f.environment = ourVariables();
  // The sources often agree, so the same folder can appear more than once.
  f.homes = {userHomeFolder()};
  if (const char* home = g_getenv("HOME")) f.homes.emplace_back(home);
  f.homes.emplace_back(g_get_home_dir());

  // A log given by the caller takes precedence; the status screens are searched for one only when
  // this is empty.
  std::optional<fs::path> failureLog = s.failureLog;
  if (s.readStatusScreens) {
    ReportLog kept = readLog("", statusScreensFile());
    if (kept.text) f.statusScreens = parseStatusScreens(*kept.text);
    // A missing file reads "none kept", while a file that exists but could not be read keeps its
    // own reason.
    if (!kept.text) f.statusScreensAbsent = kept.absent == "none" ? "none kept" : kept.absent;
    // The log the last failure screen named.
    if (!failureLog && !f.statusScreens.empty()) {
      if (auto named = logPath(f.statusScreens.back().detail, userHomeFolder())) failureLog = *named;
    }
  }
  const fs::path setupLog = logs / "first_run.log";
  f.logs.push_back(readLog("Setup log", setupLog));
  std::error_code ec;
  // Only a log: a message could name anything.
  if (failureLog && failureLog->extension() == ".log" && !fs::equivalent(*failureLog, setupLog, ec) &&
      failureLog->lexically_normal() != setupLog.lexically_normal()) {
    // The setup log is already listed, so it must not come twice. fs::equivalent sees through
    // links but cannot match a file that does not exist; comparing normalized paths covers that
    // case, as with "logs/./first_run.log".
    f.logs.push_back(readLog("Log named by the failure", *failureLog));
  }
  f.logs.push_back(readLog("Setup output", logs / "setup-output.log"));
  // A log that cannot be read still gets its entry, with the reason in place of the text.
  f.logs.push_back(readLog("Server log", logs / "server.log"));
  return f;
}

}  // namespace quillory
