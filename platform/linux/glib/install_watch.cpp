#include "platform/linux/glib/install_watch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <system_error>

#include "platform/linux/glib/own_environment.h"

extern char** environ;

namespace quillory {

namespace fs = std::filesystem;

std::optional<InstalledFile> installedFile(const fs::path& path, const fs::path& identity) {
  struct stat st = {};
  if (::stat((identity.empty() ? path : identity).c_str(), &st) != 0) return std::nullopt;
  return InstalledFile{path, st.st_dev, st.st_ino};
}

std::vector<InstalledFile> runningFiles(const void* symbol) {
  std::vector<InstalledFile> files;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // The link names the file that ran; stat through it reaches that file even
  // once its path holds another.
  if (!ec) {
    if (auto file = installedFile(exe, "/proc/self/exe")) files.push_back(*file);
  }
  Dl_info info{};
  if (symbol != nullptr && ::dladdr(symbol, &info) != 0 && info.dli_fname != nullptr) {
    const fs::path module = fs::absolute(info.dli_fname, ec).lexically_normal();
    if (!ec && module != exe) {
      if (auto file = installedFile(module)) files.push_back(*file);
    }
  }
  return files;
}

GioInstallWatch::GioInstallWatch(std::vector<InstalledFile> files, std::chrono::milliseconds settle)
    : files_(std::move(files)), settle_(settle) {}

GioInstallWatch::~GioInstallWatch() { stop(); }

void GioInstallWatch::stop() {
  if (settleSource_ != 0) g_source_remove(settleSource_);
  settleSource_ = 0;
  for (GFileMonitor* monitor : monitors_) {
    g_signal_handlers_disconnect_by_data(monitor, this);
    g_file_monitor_cancel(monitor);
    g_object_unref(monitor);
  }
  monitors_.clear();
}

void GioInstallWatch::watch(std::function<void()> replaced) {
  stop();
  replaced_ = std::move(replaced);
  if (!replaced_) return;
  // The folders, not the files: a monitor of a file follows its inode, which
  // a rename over the path leaves behind.
  std::set<fs::path> folders;
  for (const InstalledFile& file : files_) folders.insert(file.path.parent_path());
  for (const fs::path& folder : folders) {
    GFile* dir = g_file_new_for_path(folder.c_str());
    GFileMonitor* monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
    g_object_unref(dir);
    if (monitor == nullptr) continue;
    g_signal_connect(monitor, "changed", G_CALLBACK(changed), this);
    monitors_.push_back(monitor);
  }
}

bool GioInstallWatch::concerns(GFile* file) const {
  if (file == nullptr) return false;
  char* path = g_file_get_path(file);
  if (path == nullptr) return false;
  const fs::path changed(path);
  g_free(path);
  for (const InstalledFile& f : files_) {
    if (f.path == changed) return true;
  }
  return false;
}

void GioInstallWatch::changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer data) {
  auto* self = static_cast<GioInstallWatch*>(data);
  if (!self->concerns(file) && !self->concerns(other)) return;
  // Each event about our files starts the quiet spell over.
  if (self->settleSource_ != 0) g_source_remove(self->settleSource_);
  self->settleSource_ = g_timeout_add(static_cast<guint>(self->settle_.count()), settled, self);
}

gboolean GioInstallWatch::settled(gpointer data) {
  auto* self = static_cast<GioInstallWatch*>(data);
  self->settleSource_ = 0;
  for (const InstalledFile& running : self->files_) {
    const std::optional<InstalledFile> now = installedFile(running.path);
    // Gone is a removal, not an update; the same file is a change in place.
    if (!now || (now->device == running.device && now->inode == running.inode)) continue;
    std::function<void()> replaced = std::move(self->replaced_);
    self->stop();  // once: nothing more is watched
    replaced();
    break;
  }
  return G_SOURCE_REMOVE;
}

void relaunchWhenGone(const fs::path& executable, const std::vector<std::string>& argv) {
  // Everything the child needs is made before the fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::map<std::string, std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  withoutOwnVariables(environment);
  std::vector<std::string> envText;
  for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
  std::vector<char*> args, env;
  const std::string exe = executable.string();
  args.push_back(const_cast<char*>(exe.c_str()));
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
  args.push_back(nullptr);
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);

  int gone[2];
  if (::pipe2(gone, O_CLOEXEC) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(gone[1]);
    ::setsid();  // not ended with this process's session or group
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char byte;
    while (::read(gone[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(gone[0]);
    ::execve(exe.c_str(), args.data(), env.data());
    ::_exit(127);
  }
  ::close(gone[0]);
  // gone[1] stays open, in this process alone, until it exits.
}

}  // namespace quillory
