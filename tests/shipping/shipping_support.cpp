/*
 * Starts programs, finds and ends them, and makes requests to local servers for the shipping
 * tests. spawn() hands back a Spawned, whose wait() polls for the exit code. Processes that detach
 * from it are found through /proc by the text of their command line, which is also how ScratchDir
 * clears up before its folder is deleted. freePort() just suggests a port and reserves nothing; a
 * board or a ForeignServer then binds it, and waitForHealth() tells when a board answers there.
 */
#include "shipping_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libsoup/soup.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace shipping {

ScratchDir::ScratchDir() = default;

// The processes go first; the folder (a member) goes after this body.
ScratchDir::~ScratchDir() { killProcesses(); }

// Up to 50 rounds, 50 ms apart: SIGTERM for the first 20, about a second, then SIGKILL. The list
// is read anew each round, because a script that is still ending may have started another process.
// After the last round it gives up without an error.
void ScratchDir::killProcesses() const {
  for (int round = 0; round < 50; ++round) {
    auto pids = processesMentioning(path().string());
    if (pids.empty()) return;
    for (pid_t pid : pids) ::kill(pid, round < 20 ? SIGTERM : SIGKILL);
    std::this_thread::sleep_for(50ms);
  }
}

bool isAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return false;
  // The state letter follows the program name, which stands in parentheses and may itself contain
  // ") ", so the last one is searched for: "42 (a) b) S 1" gives 'S'. A zombie, 'Z', counts as
  // dead.
  auto close = text.rfind(") ");
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<pid_t> processesMentioning(const std::string& needle) {
  std::vector<pid_t> found;
  std::error_code ec;  // processes come and go while /proc is read
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    // The test program may carry the same text in its own arguments, and killProcesses() would
    // then signal it.
    if (pid == getpid()) continue;
    // read(2), not a stream: a process that ends while it is read fails the
    // read with ESRCH, which a stream buffer throws.
    std::string cmdline;
    if (int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      char buffer[4096];
      for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) cmdline.append(buffer, std::size_t(n));
      ::close(fd);
    }
    if (cmdline.find(needle) != std::string::npos && isAlive(pid)) found.push_back(pid);
  }
  return found;
}

// A port below the kernel's range for outgoing connections: a port the kernel
// hands out (bind to 0) is one an outgoing connection of a test beside this
// one can take before the server binds it.
int freePort() {
  // Seeded differently in each process, so tests running side by side are unlikely to try the same
  // ports in the same order.
  static std::mt19937 random{std::random_device{}()};
  int low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  // Covers an unreadable value and a range that starts too low: with 1024 the bounds below would
  // be 10000 and 1023, which the distribution doesn't allow. The smallest accepted value, 12001,
  // still leaves 2001 ports.
  if (low <= 12000) low = 32768;
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = std::uniform_int_distribution<int>(10000, low - 1)(random);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free port");
}

// Tries at least once, so a deadline of 0 ms is a plain poll. A signal gives 128 plus its number,
// SIGTERM 143. nullopt means either that time ran out or that waitpid failed, as it does for a
// child already collected.
std::optional<int> Spawned::wait(std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

Spawned spawn(const std::vector<std::string>& argv,
              const std::map<std::string, std::optional<std::string>>& environment, bool ownGroup,
              const std::optional<fs::path>& output) {
  // A map, so an override replaces the inherited value instead of adding a second entry of the
  // same name.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : environment) {
    if (v)
      env[k] = *v;
    else
      env.erase(k);
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // Pointers are taken only once envStrings is complete, since a growing vector would move its
  // strings. Both it and argvCopy must live until posix_spawn returns.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup) {
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid, so kill(-pid) reaches the child and whatever it started
    // in that group.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    // Appends, so several runs can share one output file. Stderr is then made a copy of stdout,
    // keeping both in the order written.
    posix_spawn_file_actions_addopen(&actions, 1, output->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  Spawned child;
  // Doesn't search PATH, so argv[0] has to be a path. The error is the return value, not errno.
  int rc = posix_spawn(&child.pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
  return child;
}

Reply http(int port, const std::string& path, const std::string& method, const std::string& userAgent) {
  Reply reply;
  SoupSession* session = soup_session_new_with_options("timeout", 3, nullptr);
  // No proxy resolver means a direct connection, so proxy settings of the machine can't get in the
  // way of 127.0.0.1.
  soup_session_set_proxy_resolver(session, nullptr);
  if (!userAgent.empty()) soup_session_set_user_agent(session, userAgent.c_str());
  std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  SoupMessage* msg = soup_message_new(method.c_str(), url.c_str());
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read(session, msg, nullptr, &error);
  // An HTTP error such as 404 still has a body and is reported with its status. If the request
  // itself fails or times out after 3 s, the reply stays as constructed.
  if (body) {
    reply.status = static_cast<int>(soup_message_get_status(msg));
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    reply.body.assign(data ? data : "", size);
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(msg));
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Names are stored in lower case for lookup; of a repeated header the last value stays.
      reply.headers[lower] = value;
    }
    g_bytes_unref(body);
  }
  g_clear_error(&error);
  g_object_unref(msg);
  g_object_unref(session);
  return reply;
}

// The deadline is checked between requests, so the last one can overrun it by its own 3 s timeout.
bool waitForHealth(int port, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (http(port, "/api/health").status == 200) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A file that is missing or can't be read gives "", the same as an empty one.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

ForeignServer::ForeignServer(int port, Kind kind) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot listen on port " + std::to_string(port));
  }
  // A silent server never accepts: connections wait in the backlog unanswered.
  if (kind == Kind::silent) return;
  // Waits at most 50 ms at a time so that it soon notices stop_. Connections are answered one
  // after another.
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      (void)::recv(c, buf, sizeof buf, 0);
      // Content-Length counts "Not here." and the newline, 10 bytes. sizeof includes the closing
      // NUL, hence the - 1 when sending.
      static const char answer[] =
          "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\nNot here.\n";
      (void)::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
      ::close(c);
    }
  });
}

// The thread must end before the socket is closed, because it still polls fd_. A silent server has
// no thread, so joinable() is false.
ForeignServer::~ForeignServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

}  // namespace shipping
