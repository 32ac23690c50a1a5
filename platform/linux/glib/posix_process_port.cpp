#include "platform/linux/glib/posix_process_port.h"

#include "platform/linux/glib/own_environment.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

extern char** environ;

namespace quillory {

namespace {}  // namespace

// The read end of a child's output pipe, read until its end. Its GSource is
// one of ours: its descriptor can be left out of the poll for a moment, so
// that a script writing a line at a time wakes the app a few dozen times a
// second, not once a line.
struct PosixProcessPort::OutputPipe {
  int fd = -1;
  std::function<void(std::string_view)> output;
  GSource* source = nullptr;
  gpointer tag = nullptr;
  bool paused = false;

  // Reads what the pipe holds now, at most `limit` bytes; the number read.
  std::size_t readAvailable(std::size_t limit);
  void close();
};

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// A wake that read less than a pipe's worth waits this long before polling
// again (the pipe keeps 64 KiB meanwhile; a writer faster than that is read
// without a pause).
constexpr gint64 kPauseMicroseconds = 40 * 1000;
constexpr GIOCondition kReadable = GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR);

// Everything read also goes to our own stderr, where the script's output went before.
void forwardToStderr(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody reads it: the output still reaches the app
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

struct PipeSource {
  GSource base;
  PosixProcessPort::OutputPipe* pipe;
};

gboolean dispatchPipe(GSource* source, GSourceFunc, gpointer) {
  auto* pipe = reinterpret_cast<PipeSource*>(source)->pipe;
  if (pipe->paused) {
    pipe->paused = false;
    g_source_set_ready_time(source, -1);
    g_source_modify_unix_fd(source, pipe->tag, kReadable);
  }
  const std::size_t read = pipe->readAvailable(16 * kReadChunk);
  if (pipe->fd < 0) return G_SOURCE_REMOVE;
  if (read > 0 && read < kReadChunk) {
    pipe->paused = true;
    g_source_modify_unix_fd(source, pipe->tag, GIOCondition(0));
    g_source_set_ready_time(source, g_source_get_time(source) + kPauseMicroseconds);
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs pipeSourceFuncs = {nullptr, nullptr, dispatchPipe, nullptr, nullptr, nullptr};

struct ChildState {
  pid_t pid = 0;
  bool running = true;
  std::function<void(int)> ended;  // cleared when called or when the ChildProcess goes
  // What the child wrote before it ended is read before its end is reported.
  std::shared_ptr<PosixProcessPort::OutputPipe> output;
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
  if (state->output) state->output->readAvailable(16 * kReadChunk);
  if (auto ended = std::exchange(state->ended, nullptr)) ended(status);
}

void deleteChildRef(gpointer data) { delete static_cast<std::shared_ptr<ChildState>*>(data); }

// posix_spawn's C objects, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = 0;

  // `output`: the write end of the pipe that becomes stdout and stderr, or -1.
  explicit SpawnSetup(int output) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The script must not inherit our signal mask or ignored signals (a SIGTERM
    // ignored by whoever started us would make every polite stop fail).
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Before the closefrom below: the pipe's descriptor is above 2.
    if (output >= 0) {
      for (int rc : {posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO),
                     posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO)}) {
        if (rc != 0 && error == 0) error = rc;
      }
    }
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

std::size_t PosixProcessPort::OutputPipe::readAvailable(std::size_t limit) {
  std::size_t total = 0;
  char buffer[kReadChunk];
  while (fd >= 0 && total < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {  // its end: every writer is gone
      close();
      break;
    }
    total += static_cast<std::size_t>(n);
    forwardToStderr(buffer, static_cast<std::size_t>(n));
    if (output) output(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return total;
}

void PosixProcessPort::OutputPipe::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  output = nullptr;
  if (source != nullptr) {
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
  }
}

PosixProcessPort::PosixProcessPort() : context_(g_main_context_ref_thread_default()) {}

PosixProcessPort::~PosixProcessPort() {
  for (auto& pipe : pipes_) pipe->close();
  g_main_context_unref(context_);
}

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

  // Both ends close on exec: no other child of ours (a web process, a browser)
  // holds them; the child gets the write end through dup2 alone.
  int ends[2] = {-1, -1};
  if (request.output && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return {nullptr, g_strerror(errno)};
  // The child's end blocks: a script must never see EAGAIN on its own stdout.
  if (ends[1] >= 0) ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);

  pid_t pid = 0;
  int rc = 0;
  {
    SpawnSetup setup(ends[1]);
    rc = setup.error;
    if (rc == 0)
      rc = posix_spawn(&pid, request.executable.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  }
  if (ends[1] >= 0) ::close(ends[1]);
  if (rc != 0) {
    if (ends[0] >= 0) ::close(ends[0]);
    return {nullptr, g_strerror(rc)};
  }

  auto state = std::make_shared<ChildState>();
  state->pid = pid;
  state->ended = std::move(ended);
  if (ends[0] >= 0) {
    std::erase_if(pipes_, [](const auto& p) { return p->fd < 0; });
    auto pipe = std::make_shared<OutputPipe>();
    pipe->fd = ends[0];
    pipe->output = request.output;
    pipe->source = g_source_new(&pipeSourceFuncs, sizeof(PipeSource));
    reinterpret_cast<PipeSource*>(pipe->source)->pipe = pipe.get();
    pipe->tag = g_source_add_unix_fd(pipe->source, pipe->fd, kReadable);
    g_source_set_name(pipe->source, "quillory-setup-output");
    g_source_attach(pipe->source, context_);
    pipes_.push_back(pipe);
    state->output = std::move(pipe);
  }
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
