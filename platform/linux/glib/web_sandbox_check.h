#pragma once
// Whether WebKit's sandbox (bubblewrap) can start here. WebKit aborts the whole
// app when it cannot, so this is asked before the first web view exists.
#include <filesystem>
#include <functional>
#include <vector>

#include "app/ports.h"

namespace quillory {

// The sandbox binds `made`, which WebKit makes first (missing ones are made
// here, mode 0700, as WebKit would), and looks into the user's own folders
// (`reached`: fonts, sound, themes below home and the XDG folders), which may be
// missing. Answers the first one in the way: a file where a folder must be, or
// a folder that cannot be made or reached. Unless `makeMissing`, nothing is
// made: a missing folder is fine when the folder above it may be written to.
WebSandboxCheck checkSandboxFolders(const std::vector<std::filesystem::path>& made,
                                    const std::vector<std::filesystem::path>& reached = {}, bool makeMissing = true);

// Whether this process may create a user namespace and use it the way
// bubblewrap does (map its ids, change mounts), tried in a child process.
WebSandboxCheck checkUserNamespace();

class LinuxWebSandbox final : public WebSandbox {
 public:
  // `folders`: the web view's own folders, which its sandbox binds, asked at
  // each check; the user's folders come from GLib, as WebKit finds them.
  explicit LinuxWebSandbox(std::function<std::vector<std::filesystem::path>()> folders)
      : folders_(std::move(folders)) {}
  WebSandboxCheck check() override;
  // The same question, making nothing (for a problem report).
  WebSandboxCheck look();

 private:
  WebSandboxCheck check(bool makeMissing);
  std::function<std::vector<std::filesystem::path>()> folders_;
};

}  // namespace quillory
