// Who owns a listening socket, asked of the real kernel: our own sockets, and
// a stand-in server run as another user (uid 65534, which needs root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include <glib.h>

#include "platform/linux/glib/socket_owner.h"
#include "tests/support/emulation.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using Owner = PortListener::Owner;
using namespace std::chrono_literals;

constexpr uid_t kOtherUser = 65534;

// A listening socket of this process on `host` ("127.0.0.1", "::1", "0.0.0.0", "::"); port 0: any free one.
struct OwnListener {
  // An fd of -1 with port 0 means there is no listener. A constructor that fails leaves both
  // values so, and callers test one or the other instead of catching an error.
  int fd = -1;
  int port = 0;
  OwnListener(const std::string& host, int wanted = 0) {
    const bool v6 = host.find(':') != std::string::npos;
    fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t size = 0;
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(wanted));
      a->sin6_addr = host == "::1" ? in6addr_loopback : in6addr_any;
      size = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(wanted));
      a->sin_addr.s_addr = htonl(host == "127.0.0.1" ? INADDR_LOOPBACK : INADDR_ANY);
      size = sizeof *a;
    }
    // The steps short-circuit in order, so a failed socket() never reaches bind. Returning here
    // leaves port at 0 even when a port was asked for.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 4) != 0) {
      close();
      return;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
    // Read back from the kernel, because binding to port 0 lets it choose the number. Both address
    // structures keep it in network byte order.
    port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  // Resetting fd makes a second call harmless, which matters when a test closes early and the
  // destructor runs later. The port number stays readable after closing.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~OwnListener() { close(); }
  // A copy would hold the same descriptor number, and the second destructor could close a
  // descriptor that has since been given to something else.
  OwnListener(const OwnListener&) = delete;
  OwnListener& operator=(const OwnListener&) = delete;
};

// The temporary is destroyed at the end of the expression, so the probe leaves nothing listening.
bool hasIpv6Loopback() { return OwnListener("::1").fd >= 0; }

// A port nobody listens on at `host` just now.
int freePort(const std::string& host) { return OwnListener(host).port; }

// An HTTP server of another user: python3's http.server under setpriv.
class ForeignServer {
 public:
  // The parent returns right after the fork, before the server has bound its port;
  // answerOnceListening() does the waiting. A failed fork leaves pid_ at -1.
  ForeignServer(const std::string& host, int port) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server's messages and request log go to /dev/null so that they don't mix with the
      // test's own output.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const std::string p = std::to_string(port);
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
              "-m", "http.server", "--bind", host.c_str(), "--directory", "/", p.c_str(), nullptr);
      ::_exit(127);
    }
  }
  // The guard covers a failed fork: kill() with -1 would signal every process the caller may
  // signal. Waiting after SIGTERM reaps the child, so the port is free again once this returns.
  ~ForeignServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // With WNOHANG, waitpid gives 0 while the child lives. Once it has exited the call returns its
  // pid and reaps it, and later calls return -1, so the answer stays false.
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  ForeignServer(const ForeignServer&) = delete;
  ForeignServer& operator=(const ForeignServer&) = delete;

 private:
  pid_t pid_ = -1;
};

// Changing to another uid and dropping groups takes root; the two paths are the ones ForeignServer
// executes.
bool canRunAsAnotherUser() {
  return ::geteuid() == 0 && fs::exists("/usr/bin/setpriv") && fs::exists("/usr/bin/python3");
}

// The answer once something listens there (the server takes a moment to start).
PortListener answerOnceListening(ProcSocketOwners& owners, ForeignServer& server, Loopback at, int port) {
  PortListener answer;
  // Asks every 50 ms for up to 20 seconds. An answer of unknown ends the wait as well, and so does
  // a server that has exited, so a failed start doesn't use up the whole time. If nothing turns
  // up, the last answer is returned and the caller's assertions report it.
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    answer = owners.listenerAt(at, port);
    if (answer.owner != Owner::nobody || !server.running()) break;
    std::this_thread::sleep_for(50ms);
  }
  return answer;
}

struct ForeignCase {
  const char* name;
  const char* bind;    // where the other user's server listens
  const char* socket;  // what the answer names, port left out
  bool reachesIpv4, reachesIpv6;
};

using Reader = ProcSocketOwners::Reader;
constexpr Reader kReaders[] = {Reader::sockDiag, Reader::tables};
std::string readerName(Reader r) { return r == Reader::sockDiag ? "SockDiag" : "Tables"; }

class AnotherUsersServer : public ::testing::TestWithParam<std::tuple<ForeignCase, Reader>> {};

TEST_P(AnotherUsersServer, IsNamedWithItsOwnerWhereverItTakesConnections) {
  const auto& [c, reader] = GetParam();
  if (!canRunAsAnotherUser()) GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3 to run as uid 65534";
  const bool v6 = std::string(c.bind).find(':') != std::string::npos;
  if (v6 && !hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  const int port = freePort(c.bind);
  ASSERT_GT(port, 0);
  ForeignServer server(c.bind, port);
  ProcSocketOwners owners("/proc/net", ::geteuid(), reader);
  const PortListener first = answerOnceListening(owners, server, v6 ? Loopback::v6 : Loopback::v4, port);
  ASSERT_TRUE(server.running()) << "the stand-in server did not start";
  ASSERT_NE(first.owner, Owner::nobody) << "nothing listened on " << c.bind << " port " << port;

  for (Loopback at : {Loopback::v4, Loopback::v6}) {
    const bool reaches = at == Loopback::v4 ? c.reachesIpv4 : c.reachesIpv6;
    const PortListener answer = owners.listenerAt(at, port);
    SCOPED_TRACE(loopbackText(at));
    if (!reaches) {
      EXPECT_EQ(answer.owner, Owner::nobody);
      continue;
    }
    EXPECT_EQ(answer.owner, Owner::anotherUser);
    EXPECT_EQ(answer.uid, kOtherUser);
    EXPECT_EQ(answer.socket, std::string(c.socket) + ":" + std::to_string(port));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, AnotherUsersServer,
    ::testing::Combine(::testing::Values(ForeignCase{"OnIpv4Loopback", "127.0.0.1", "127.0.0.1", true, false},
                                         ForeignCase{"OnIpv6Loopback", "::1", "[::1]", false, true},
                                         ForeignCase{"OnTheIpv4Wildcard", "0.0.0.0", "0.0.0.0", true, false},
                                         ForeignCase{"OnTheIpv6Wildcard", "::", "[::]", true, true}),
                       ::testing::ValuesIn(kReaders)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + readerName(std::get<1>(info.param)); });

class EitherReader : public ::testing::TestWithParam<Reader> {};
INSTANTIATE_TEST_SUITE_P(Kernel, EitherReader, ::testing::ValuesIn(kReaders),
                         [](const auto& info) { return readerName(info.param); });

// The board's own server on 127.0.0.1 and another user's on ::1 at the same
// port: a connection to 127.0.0.1 reaches ours, one to ::1 theirs.
TEST_P(EitherReader, OursOn127001TheirsOnIpv6LoopbackAtTheSamePort) {
  if (!canRunAsAnotherUser()) GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3 to run as uid 65534";
  if (!hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  int port = 0;
  std::unique_ptr<OwnListener> ours;
  for (int attempt = 0; attempt < 20 && !ours; ++attempt) {
    port = freePort("::1");
    ours = std::make_unique<OwnListener>("127.0.0.1", port);
    if (ours->fd < 0) ours.reset();
  }
  ASSERT_TRUE(ours) << "no port free on both loopback addresses";
  ForeignServer theirs("::1", port);
  ProcSocketOwners owners("/proc/net", ::geteuid(), GetParam());
  const PortListener v6 = answerOnceListening(owners, theirs, Loopback::v6, port);
  EXPECT_EQ(v6.owner, Owner::anotherUser);
  EXPECT_EQ(v6.uid, kOtherUser);
  const PortListener v4 = owners.listenerAt(Loopback::v4, port);
  EXPECT_EQ(v4.owner, Owner::us);
  EXPECT_EQ(v4.uid, ::geteuid());
  EXPECT_EQ(v4.socket, "127.0.0.1:" + std::to_string(port));
}

// Runs the main loop until `done` or a few seconds have passed.
bool spinUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// A connected pair through a listener on `port`: both ends are sockets of that port.
struct Connection {
  int client = -1, server = -1;
  Connection(int listener, int port) {
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
      server = ::accept(listener, nullptr, nullptr);
  }
  ~Connection() {
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
};

// The kernel's word that a listener closed, for the watched port only: the
// connections to and from it, and listeners of other ports, say nothing.
TEST(SocketOwners, ClosingListenersOfTheWatchedPortAreReported) {
  if (underQemuUser()) GTEST_SKIP() << "under qemu-user: it has no NETLINK_SOCK_DIAG socket";
  ProcSocketOwners owners;
  auto v4 = std::make_unique<OwnListener>("127.0.0.1");
  ASSERT_GT(v4->port, 0);
  const int port = v4->port;
  int closings = 0;
  owners.watchClosing(port, [&closings] { ++closings; });

  OwnListener otherPort("127.0.0.1");
  otherPort.close();
  {
    Connection c(v4->fd, port);
    ASSERT_GE(c.server, 0);
  }
  // Drained in one pass: anything queued by now has been read.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(2ms);
  EXPECT_EQ(closings, 0);

  v4.reset();
  ASSERT_TRUE(spinUntil([&] { return closings == 1; })) << "the listener's close was not reported";

  OwnListener wildcard6("::", port);  // any address of the port, IPv6 too
  if (wildcard6.fd >= 0) {
    wildcard6.close();
    ASSERT_TRUE(spinUntil([&] { return closings == 2; })) << "an IPv6 listener's close was not reported";
  }

  // Stopped: nothing more.
  owners.watchClosing(port, {});
  const int before = closings;
  OwnListener again("127.0.0.1", port);
  again.close();
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(2ms);
  EXPECT_EQ(closings, before);
}

TEST_P(EitherReader, OurOwnListenersAndNobody) {
  ProcSocketOwners owners("/proc/net", ::geteuid(), GetParam());
  OwnListener loopback("127.0.0.1");
  ASSERT_GT(loopback.port, 0);
  PortListener answer = owners.listenerAt(Loopback::v4, loopback.port);
  EXPECT_EQ(answer.owner, Owner::us);
  // Asked again with nothing changed: the same answer.
  EXPECT_EQ(owners.listenerAt(Loopback::v4, loopback.port).socket, answer.socket);
  EXPECT_EQ(answer.uid, ::geteuid());
  EXPECT_EQ(answer.socket, "127.0.0.1:" + std::to_string(loopback.port));
  EXPECT_EQ(owners.listenerAt(Loopback::v6, loopback.port).owner, Owner::nobody);
  const int port = loopback.port;
  loopback.close();
  // A kept answer ends with its listener: the kernel's word of the close may
  // come a moment after it (the socket is freed after a grace period).
  for (int i = 0; i < 200 && owners.listenerAt(Loopback::v4, port).owner != Owner::nobody; ++i)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(owners.listenerAt(Loopback::v4, port).owner, Owner::nobody);
  // And a new listener at that port is seen at once.
  {
    OwnListener again("0.0.0.0", port);
    if (again.fd >= 0) {
      EXPECT_EQ(owners.listenerAt(Loopback::v4, port).socket, "0.0.0.0:" + std::to_string(port));
    }
  }

  OwnListener wildcard("0.0.0.0");
  ASSERT_GT(wildcard.port, 0);
  answer = owners.listenerAt(Loopback::v4, wildcard.port);
  EXPECT_EQ(answer.owner, Owner::us);
  EXPECT_EQ(answer.socket, "0.0.0.0:" + std::to_string(wildcard.port));

  // Seen as another user's by a process of another uid.
  ProcSocketOwners otherView("/proc/net", ::geteuid() + 1, GetParam());
  answer = otherView.listenerAt(Loopback::v4, wildcard.port);
  EXPECT_EQ(answer.owner, Owner::anotherUser);
  EXPECT_EQ(answer.uid, ::geteuid());

  for (std::int64_t outOfRange : {0, -1, 65536})
    EXPECT_EQ(owners.listenerAt(Loopback::v4, outOfRange).owner, Owner::nobody) << outOfRange;
}

// Where netlink is refused (a seccomp filter here, as a container may set), the
// tables answer, in a child that refuses itself the socket.
TEST(SocketOwners, TheTablesAnswerWhereNetlinkIsRefused) {
  if (underQemuUser()) GTEST_SKIP() << "under qemu-user: it refuses seccomp filters, which would bind the emulator too";
  OwnListener own("127.0.0.1");
  ASSERT_GT(own.port, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
      ::_exit(3);
    if (::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG) >= 0) ::_exit(4);
    ProcSocketOwners owners;
    const PortListener answer = owners.listenerAt(Loopback::v4, own.port);
    ::_exit(answer.owner == Owner::us && answer.socket == "127.0.0.1:" + std::to_string(own.port) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong answer, 3: no seccomp filter, 4: netlink not refused";
}

TEST(SocketOwners, TablesThatCannotBeReadAreUnknownAndAMissingIpv6TableIsNobody) {
  const testing::TempFolder folder("quillory-sockets");
  const fs::path& dir = folder.path();
  OwnListener own("127.0.0.1");
  ASSERT_GT(own.port, 0);

  ProcSocketOwners missing(dir / "absent", ::geteuid(), Reader::tables);
  PortListener answer = missing.listenerAt(Loopback::v4, own.port);
  EXPECT_EQ(answer.owner, Owner::unknown);
  EXPECT_FALSE(answer.problem.empty());

  // A kernel without IPv6: only tcp.
  {
    // The kernel gives a size of 0: copied by reading it.
    std::ifstream in("/proc/net/tcp");
    std::ofstream(dir / "tcp") << in.rdbuf();
  }
  ProcSocketOwners ipv4Only(dir, ::geteuid(), Reader::tables);
  EXPECT_EQ(ipv4Only.listenerAt(Loopback::v4, own.port).owner, Owner::us);
  EXPECT_EQ(ipv4Only.listenerAt(Loopback::v6, own.port).owner, Owner::nobody);

  // A table in the way that is no file.
  fs::create_directory(dir / "tcp6");
  answer = ipv4Only.listenerAt(Loopback::v4, own.port);
  EXPECT_EQ(answer.owner, Owner::unknown);
  EXPECT_FALSE(answer.problem.empty());
}

}  // namespace
}  // namespace quillory
