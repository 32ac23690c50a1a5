#include "platform/linux/glib/web_sandbox_check.h"

#include <fcntl.h>
#include <glib.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace quillory {
namespace {

std::string errnoText(int error) { return std::string(g_strerror(error)) + " (errno " + std::to_string(error) + ")"; }

// Who asks, and whether from inside a chroot (pid 1's root is often out of
// sight for an ordinary user: then it is unknown).
std::vector<std::string> whoAndWhere() {
  std::vector<std::string> facts{"euid " + std::to_string(::geteuid()) + ", egid " + std::to_string(::getegid()) +
                                 ", uid " + std::to_string(::getuid())};
  struct stat root = {}, init = {};
  if (::stat("/", &root) != 0) {
    facts.push_back("chroot: unknown (/: " + errnoText(errno) + ")");
  } else if (::stat("/proc/1/root", &init) != 0) {
    facts.push_back("chroot: unknown (/proc/1/root: " + errnoText(errno) + ")");
  } else {
    facts.push_back(root.st_dev == init.st_dev && root.st_ino == init.st_ino ? "chroot: no" : "chroot: yes");
  }
  return facts;
}

// `what`: the check that failed and what the system said.
WebSandboxCheck refused(WebSandboxCheck::Outcome outcome, std::string path, std::string reason, std::string what,
                        std::vector<std::string> more = {}) {
  WebSandboxCheck check;
  check.outcome = outcome;
  check.path = std::move(path);
  check.reason = std::move(reason);
  check.details.push_back("check: " + what);
  for (std::string& fact : whoAndWhere()) check.details.push_back(std::move(fact));
  for (std::string& line : more) check.details.push_back(std::move(line));
  return check;
}

// ---- folders ------------------------------------------------------------------

enum class Missing { make, skip, look };

// nullopt: `folder` is a folder now, made if it was missing and `make`; with
// `skip`, or is missing; with `look`, or could be made (nothing is made).
std::optional<WebSandboxCheck> checkFolder(const fs::path& folder, Missing missing) {
  std::error_code ec;
  fs::path full = folder.is_absolute() ? folder : fs::absolute(folder, ec);
  if (ec) full = folder;
  full = full.lexically_normal();
  fs::path walked;
  for (const fs::path& part : full) {
    walked /= part;
    if (part.empty() || part == "/") continue;
    // A second look when another process made the name between our look and mkdir.
    for (int look = 0;; ++look) {
      struct stat st = {};
      if (::stat(walked.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) break;
        return refused(WebSandboxCheck::Outcome::notAFolder, walked.string(), {},
                       "the folder " + full.string() + " — " + walked.string() +
                           (S_ISREG(st.st_mode) ? " is a file" : " is something else") + ", not a folder");
      }
      int error = errno;
      std::string step = "stat " + walked.string();
      if (error == ENOENT && missing == Missing::skip) return std::nullopt;  // the sandbox skips what is not there
      if (error == ENOENT && missing == Missing::look) {
        // mkdir would need to write into the last folder that is there.
        const fs::path parent = walked.parent_path();
        if (::access(parent.c_str(), W_OK | X_OK) == 0) return std::nullopt;
        error = errno;
        return refused(WebSandboxCheck::Outcome::folderUnusable, walked.string(), g_strerror(error),
                       "the folder " + full.string() + " — access " + parent.string() + ": " + errnoText(error));
      }
      if (error == ENOENT) {
        // 0700, as WebKit makes its own folders.
        if (::mkdir(walked.c_str(), 0700) == 0) break;
        error = errno;
        step = "mkdir " + walked.string();
        if (error == EEXIST && look == 0) continue;
      }
      return refused(WebSandboxCheck::Outcome::folderUnusable, walked.string(), g_strerror(error),
                     "the folder " + full.string() + " — " + step + ": " + errnoText(error));
    }
  }
  return std::nullopt;
}

// ---- user namespaces ----------------------------------------------------------

// What the child did last before it failed; its exit status.
enum Stage : int { cloned = 1, setgroups, uidMap, gidMap, mounts };

const char* stageName(int stage) {
  switch (stage) {
    case cloned: return "clone(CLONE_NEWUSER | CLONE_NEWNS)";
    case setgroups: return "write /proc/self/setgroups";
    case uidMap: return "write /proc/self/uid_map";
    case gidMap: return "write /proc/self/gid_map";
    case mounts: return "mount(\"/\", MS_REC | MS_PRIVATE)";
    default: return "the check's child";
  }
}

// What the child is given, all made before it starts, and where it leaves its errno.
struct NamespaceTry {
  char uidMap[64];
  char gidMap[64];
  std::size_t uidLength = 0, gidLength = 0;
  int error = 0;
};

// Runs in the child of a threaded process: system calls only.
bool writeAll(const char* file, const char* text, std::size_t length) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t written = ::write(fd, text, length);
  const int error = errno;
  ::close(fd);
  errno = error;
  return written == static_cast<ssize_t>(length);
}

// In the new user and mount namespaces, does what bubblewrap does first there.
int useNamespace(void* arg) {
  auto* t = static_cast<NamespaceTry*>(arg);
  int stage = setgroups;
  // Kernels before 3.19 have no setgroups file and need none.
  bool ok = writeAll("/proc/self/setgroups", "deny", 4) || errno == ENOENT;
  if (ok) {
    stage = uidMap;
    ok = writeAll("/proc/self/uid_map", t->uidMap, t->uidLength);
  }
  if (ok) {
    stage = gidMap;
    ok = writeAll("/proc/self/gid_map", t->gidMap, t->gidLength);
  }
  if (ok) {
    stage = mounts;
    ok = ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  if (ok) return 0;
  t->error = errno;
  return stage;
}

std::string readLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The namespace settings an administrator would look at.
// `cloneRefused`: creating the namespace itself gave EPERM.
std::vector<std::string> namespaceSettings(bool cloneRefused) {
  std::vector<std::string> lines;
  bool settingRefuses = false;
  for (const char* setting : {"/proc/sys/kernel/unprivileged_userns_clone", "/proc/sys/user/max_user_namespaces",
                              "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"}) {
    if (::access(setting, R_OK) != 0) continue;
    const std::string value = readLine(setting);
    lines.push_back(std::string(setting) + " = " + value);
    const bool restricts = std::string_view(setting).ends_with("apparmor_restrict_unprivileged_userns");
    if (restricts ? value != "0" : value == "0") settingRefuses = true;
  }
  // No setting says no, yet the kernel did: it does so to everyone in a chroot.
  if (cloneRefused && !settingRefuses)
    lines.push_back("likely cause: a chroot, or a container's system call filter (no setting above refuses them)");
  return lines;
}

// WebKit runs its processes in bubblewrap unless it is inside Flatpak (which
// has its own sandbox) or the user switched its sandbox off. Nothing here
// switches it off; the check only follows what WebKit will do.
bool webkitUsesBubblewrap() {
  return ::access("/.flatpak-info", F_OK) != 0 && g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") == nullptr;
}

}  // namespace

WebSandboxCheck checkSandboxFolders(const std::vector<fs::path>& made, const std::vector<fs::path>& reached,
                                    bool makeMissing) {
  for (const fs::path& folder : made) {
    if (auto failure = checkFolder(folder, makeMissing ? Missing::make : Missing::look)) return *failure;
  }
  for (const fs::path& folder : reached) {
    if (auto failure = checkFolder(folder, Missing::skip)) return *failure;
  }
  return {};
}

WebSandboxCheck checkUserNamespace() {
  NamespaceTry t;
  t.uidLength =
      static_cast<std::size_t>(std::snprintf(t.uidMap, sizeof t.uidMap, "%u %u 1\n", ::geteuid(), ::geteuid()));
  t.gidLength =
      static_cast<std::size_t>(std::snprintf(t.gidMap, sizeof t.gidMap, "%u %u 1\n", ::getegid(), ::getegid()));
  // The child shares our memory and we wait while it runs (as posix_spawn does):
  // a fork would copy the page tables of the whole app, ~40 times the cost.
  constexpr std::size_t kStack = 64 * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return {};  // cannot tell: WebKit finds out for itself
  // No handler of ours may run in the child.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t child = ::clone(useNamespace, static_cast<char*>(stack) + kStack,
                              CLONE_VM | CLONE_VFORK | CLONE_NEWUSER | CLONE_NEWNS | SIGCHLD, &t);
  const int cloneError = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  int status = 0;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::munmap(stack, kStack);
  if (child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};

  int error = t.error;
  std::string what;
  if (child < 0) {
    error = cloneError;
    what = stageName(cloned);
  } else {
    what = WIFEXITED(status) ? stageName(WEXITSTATUS(status)) : "the check's child";
  }
  std::string reason = error != 0            ? std::string(g_strerror(error))
                       : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                             : "ended with status " + std::to_string(WEXITSTATUS(status));
  return refused(
      WebSandboxCheck::Outcome::namespacesRefused, {}, reason,
      "a user namespace for the web view's sandbox — " + what + ": " + (error != 0 ? errnoText(error) : reason),
      namespaceSettings(child < 0 && error == EPERM));
}

WebSandboxCheck LinuxWebSandbox::check() { return check(true); }

WebSandboxCheck LinuxWebSandbox::look() { return check(false); }

WebSandboxCheck LinuxWebSandbox::check(bool makeMissing) {
  if (!webkitUsesBubblewrap()) return {};
  // Run by root, bubblewrap needs no user namespace.
  if (::geteuid() != 0) {
    if (WebSandboxCheck namespaces = checkUserNamespace(); namespaces.outcome != WebSandboxCheck::Outcome::ok)
      return namespaces;
  }
  // What the sandbox looks for below these may be missing, but not be under a file.
  std::vector<fs::path> reached{g_get_home_dir(), g_get_user_config_dir(), g_get_user_data_dir(),
                                g_get_user_cache_dir()};
  // Without XDG_RUNTIME_DIR, GLib makes the cache folder to stand in for it.
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (makeMissing || (runtime != nullptr && *runtime != '\0')) reached.emplace_back(g_get_user_runtime_dir());
  return checkSandboxFolders(folders_(), reached, makeMissing);
}

}  // namespace quillory
