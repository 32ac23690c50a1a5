#include "platform/linux/glib/posix_process_port.h"

#include "platform/linux/glib/own_environment.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace quillory {

namespace {

struct ChildState {
  pid_t pid = 0;
  bool running = true;
  std::function<void(int)> ended;  // cleared when called or when the ChildProcess goes
};

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(std::shared_ptr<ChildState> state) : state_(std::move(state)) {}
  // The watch stays attached so the child is still reaped; it just reports to nobody.
  ~PosixChild() override { state_->ended = nullptr; }
  pid_t pid() const override { return state_->pid; }
  bool isRunning() const override { return state_->running; }

 private:
  std::shared_ptr<ChildState> state_;
};

void onChildEnded(GPid, gint waitStatus, gpointer data) {
  std::shared_ptr<ChildState> state = *static_cast<std::shared_ptr<ChildState>*>(data);
  state->running = false;
  int status = waitStatus;
  if (WIFEXITED(waitStatus)) {
    status = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    status = WTERMSIG(waitStatus);
  }
  if (auto ended = std::exchange(state->ended, nullptr)) ended(status);
}

void deleteChildRef(gpointer data) { delete static_cast<std::shared_ptr<ChildState>*>(data); }

// posix_spawn's C objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = 0;

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The script must not inherit our signal mask or ignored signals (a SIGTERM
    // ignored by whoever started us would make every polite stop fail).
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    for (int rc : {posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
                   // Nothing of ours (sockets, the display connection) leaks into a
                   // server that outlives us.
                   posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1),
                   posix_spawnattr_setflags(&attributes, flags), posix_spawnattr_setpgroup(&attributes, 0),
                   posix_spawnattr_setsigmask(&attributes, &none), posix_spawnattr_setsigdefault(&attributes, &all)}) {
      if (rc != 0 && error == 0) error = rc;
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

PosixProcessPort::PosixProcessPort() : context_(g_main_context_ref_thread_default()) {}

PosixProcessPort::~PosixProcessPort() { g_main_context_unref(context_); }

LaunchResult PosixProcessPort::launch(const LaunchRequest& request, std::function<void(int status)> ended) {
  std::vector<std::string> argStore;
  argStore.reserve(request.arguments.size() + 1);
  argStore.push_back(request.executable);
  argStore.insert(argStore.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (const auto& [name, value] : request.environment) {
    // A name that is empty or holds "=" cannot be passed without changing another variable.
    if (name.empty() || name.find('=') != std::string::npos) continue;
    envStore.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnSetup setup;
  pid_t pid = 0;
  int rc = setup.error;
  if (rc == 0)
    rc = posix_spawn(&pid, request.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (rc != 0) return {nullptr, g_strerror(rc)};

  auto state = std::make_shared<ChildState>();
  state->pid = pid;
  state->ended = std::move(ended);
  GSource* watch = g_child_watch_source_new(pid);
  g_source_set_callback(watch, G_SOURCE_FUNC(onChildEnded), new std::shared_ptr<ChildState>(state), deleteChildRef);
  g_source_attach(watch, context_);
  g_source_unref(watch);
  return {std::make_unique<PosixChild>(std::move(state)), {}};
}

void PosixProcessPort::kill(pid_t target, int signal) {
  // 0 and -1 would reach our own group or every process we may signal, never a setup run.
  if (target == 0 || target == -1) return;
  ::kill(target, signal);
}

pid_t PosixProcessPort::getpgid(pid_t pid) { return ::getpgid(pid); }

pid_t PosixProcessPort::getpgrp() { return ::getpgrp(); }

std::map<std::string, std::string> PosixProcessPort::environment() {
  std::map<std::string, std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // The first of duplicate names wins, as getenv() sees it.
    result.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  withoutOwnVariables(result);
  return result;
}

}  // namespace quillory
