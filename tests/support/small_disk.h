#pragma once
// A nearly full disk for a test: `body` runs in a child process with a tmpfs
// of `size` mounted at `folder`, in a mount namespace of its own (and a user
// namespace when not root), so nothing outside the test sees it. What body
// returns comes back; "skip: …" when no such disk can be made here.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace quillory::testing {

inline std::string onSmallDisk(const std::filesystem::path& folder, const std::string& size,
                               const std::function<std::string()>& body) {
  int pipe[2];
  if (::pipe(pipe) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "skip: no fork";
  if (child == 0) {
    ::close(pipe[0]);
    auto say = [&](const std::string& s) {
      [[maybe_unused]] ssize_t n = ::write(pipe[1], s.data(), s.size());
      ::_exit(0);
    };
    if (::geteuid() != 0) {
      const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
      if (::unshare(CLONE_NEWUSER) != 0) say("skip: no user namespace");
      auto put = [](const char* file, const std::string& line) {
        FILE* f = std::fopen(file, "w");
        return f != nullptr && std::fputs(line.c_str(), f) >= 0 && std::fclose(f) == 0;
      };
      if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
          !put("/proc/self/gid_map", gid + " " + gid + " 1\n"))
        say("skip: cannot map the user");
    }
    if (::unshare(CLONE_NEWNS) != 0) say("skip: no mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) say("skip: cannot make / private");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (::mount("quillory-test", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
      say("skip: cannot mount a tmpfs");
    say(body());
  }
  ::close(pipe[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
  ::close(pipe[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

}  // namespace quillory::testing
