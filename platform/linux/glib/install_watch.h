#pragma once
// The installed app's files, watched for a package upgrade: each file's folder
// through a GFileMonitor (inotify: nothing runs while nothing changes there),
// since an upgrade renames a new file over the old one, and a file counts as
// replaced when its path names another file (device and inode) than the one
// this process runs. A quiet spell after the last event lets an upgrade's many
// renames finish first.
#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ports.h"

namespace quillory {

struct InstalledFile {
  std::filesystem::path path;  // where it is installed
  dev_t device = 0;            // the running file's
  ino_t inode = 0;
};

// The file `path` as it is now (`identity` names where to stat it, when not the
// path itself); nothing when it is not there.
std::optional<InstalledFile> installedFile(const std::filesystem::path& path,
                                           const std::filesystem::path& identity = {});

// The executable this process was started from (/proc/self/exe), and the
// module holding `symbol` when that is another file.
std::vector<InstalledFile> runningFiles(const void* symbol);

class GioInstallWatch final : public InstallWatch {
 public:
  GioInstallWatch(std::vector<InstalledFile> files, std::chrono::milliseconds settle = std::chrono::seconds(2));
  ~GioInstallWatch() override;
  GioInstallWatch(const GioInstallWatch&) = delete;
  GioInstallWatch& operator=(const GioInstallWatch&) = delete;

  void watch(std::function<void()> replaced) override;
  void relaunchAfterQuit() override { relaunch_ = true; }
  bool relaunchAsked() const { return relaunch_; }

 private:
  static void changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent, gpointer self);
  static gboolean settled(gpointer self);
  void stop();
  bool concerns(GFile* file) const;

  std::vector<InstalledFile> files_;
  std::chrono::milliseconds settle_;
  std::function<void()> replaced_;
  std::vector<GFileMonitor*> monitors_;
  guint settleSource_ = 0;
  bool relaunch_ = false;
};

// Starts `executable` with `argv` and the environment this process found at
// its start, once this process has ended: a child waits for the end of a pipe
// only this process holds, so the new one never meets the old one's
// application name on the bus. For the very end of main.
void relaunchWhenGone(const std::filesystem::path& executable, const std::vector<std::string>& argv);

}  // namespace quillory
