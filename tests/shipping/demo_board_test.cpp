// The demo board server as a real process on a free loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>

#include "shipping_support.h"

using namespace shipping;

namespace {

// Starts the board server as a child process and tests it from outside, through HTTP replies, its
// request log, the kernel's socket tables and its exit status. The fixture picks a port,
// startBoard() launches the server there and waits until it answers, and TearDown() stops it. The
// IPv6 tests use Ipv6Loopback to hold or try to take [::1] on the same port, and listeners() to
// see who is really listening. Tests that start a second board choose a new port first, since the
// fixture's helpers read the shared member.
class DemoBoard : public ::testing::Test {
 protected:
  ScratchDir scratch;
  fs::path requestLog = scratch.path() / "requests.log";
  int port = freePort();
  Spawned board;

  // The extra arguments follow the standard ones. A failed ASSERT leaves only this helper, not the
  // test that called it; the server's output is added to the failure message.
  void startBoard(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {BOARD_BINARY, "--port", std::to_string(port), "--log", requestLog.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    board = spawn(argv, {}, false, scratch.path() / "board-output.txt");
    ASSERT_TRUE(waitForHealth(port)) << readFile(scratch.path() / "board-output.txt");
  }

  // Asks with SIGTERM first and kills only after five seconds. It does nothing when the board
  // never started or has already ended, so a test may call it early itself.
  void TearDown() override {
    if (board.pid > 0 && isAlive(board.pid)) {
      ::kill(board.pid, SIGTERM);
      // The comma keeps both calls under the if: the kill and the wait that reaps the process.
      if (!board.wait(5s)) ::kill(board.pid, SIGKILL), board.wait();
    }
  }
};

TEST_F(DemoBoard, HealthAnswersWithItsVersion) {
  startBoard();
  Reply r = http(port, "/api/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  // Three adjacent literals join into one, with the build's version placed between the quotes of
  // the JSON text.
  EXPECT_EQ(r.body, R"({"version":")" BOARD_VERSION R"("})");
  TearDown();

  // The first board was stopped just above, because the board member can keep track of only one
  // process.
  port = freePort();
  startBoard({"--version", "1.2.\"3\""});
  EXPECT_EQ(http(port, "/api/health").body, R"({"version":"1.2.\"3\""})") << "JSON-escaped";
}

TEST_F(DemoBoard, ServesEverythingThereIsToTry) {
  startBoard({"--version", "<b>9</b>"});
  Reply home = http(port, "/");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.headers["content-type"], "text/html; charset=utf-8");
  // The last piece is the version given at the start, as it must look once escaped for HTML.
  for (const char* piece : {R"(href="/notes")", R"(href="https://example.org/")", R"(target="_blank")",
                            R"(href="/download/class-notes.txt")", R"(download="scores.csv")", "href=\"data:text/csv",
                            R"(type="file" multiple)", "getUserMedia", "localStorage", "alert(", "confirm(", "prompt(",
                            R"(href="/board.css")", "&lt;b&gt;9&lt;/b&gt;"}) {
    EXPECT_NE(home.body.find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(home.body.find("<b>9</b>"), std::string::npos) << "the version is escaped";

  struct Case {
    std::string method, path;
    int status;
    std::string type;
  };
  // Tells the refusals apart: an unknown path gives 404, while a known path with the wrong method
  // gives 405. HEAD must answer with the same status and type as GET.
  for (const Case& c : {Case{"GET", "/notes", 200, "text/html; charset=utf-8"},
                        Case{"GET", "/board.css", 200, "text/css; charset=utf-8"},
                        Case{"GET", "/download/class-notes.txt", 200, "text/plain; charset=utf-8"},
                        Case{"HEAD", "/", 200, "text/html; charset=utf-8"},
                        Case{"GET", "/nothing-here", 404, "text/plain; charset=utf-8"},
                        Case{"POST", "/api/health", 405, "text/plain; charset=utf-8"}}) {
    SCOPED_TRACE(c.method + " " + c.path);
    Reply r = http(port, c.path, c.method);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.headers["content-type"], c.type);
  }
  EXPECT_NE(http(port, "/board.css").body.find("prefers-color-scheme: dark"), std::string::npos);
  Reply file = http(port, "/download/class-notes.txt");
  EXPECT_EQ(file.headers["content-disposition"], R"(attachment; filename="Class notes.txt")");
}

// Local addresses in LISTEN state on `port`, as /proc/net/tcp{,6} write them.
std::vector<std::string> listeners(int port) {
  std::vector<std::string> found;
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, "%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(readFile(table));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state;
      f >> slot >> local >> remote >> state;
      if (state == "0A" && local.ends_with(std::string(":") + hexPort)) found.push_back(local);
    }
  }
  return found;
}

// A socket bound to [::1]:port (listening, unless `listen` is false), or the errno of the failure.
struct Ipv6Loopback {
  int fd = -1;
  int error = 0;
  // On failure fd is -1 and error holds the reason, so callers test fd first. Port 0 lets the
  // kernel choose a free port.
  Ipv6Loopback(int port, bool listen = true) {
    fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = errno;
      return;
    }
    // Lets the bind succeed despite old connections still in TIME_WAIT. On Linux it does not allow
    // sharing a port with a live listener, so EADDRINUSE still means that someone is there.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (listen && ::listen(fd, 4) != 0)) {
      // Saved before the close, which may overwrite errno.
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  ~Ipv6Loopback() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor twice.
  Ipv6Loopback(const Ipv6Loopback&) = delete;
  Ipv6Loopback& operator=(const Ipv6Loopback&) = delete;
};

// Binding is enough to learn whether ::1 exists, so nothing listens. The socket is closed again as
// the expression ends.
bool hasIpv6Loopback() { return Ipv6Loopback(0, false).fd >= 0; }

// GET /api/health over [::1], as a window opening http://localhost:PORT/ may.
std::string healthOverIpv6(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(static_cast<uint16_t>(port));
  std::string reply;
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // "Connection: close" makes the server end the connection after its reply, and that end is
    // what stops the receive loop. The final NUL of the array is not sent.
    static const char request[] = "GET /api/health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    // A server that keeps the connection open costs at most three seconds of silence per receive:
    // the timed-out call returns -1 and ends the loop.
    timeval limit{3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, std::size_t(n));
  }
  if (fd >= 0) ::close(fd);
  return reply;
}

TEST_F(DemoBoard, ListensOnBothLoopbackAddressesOnly) {
  startBoard();
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, "%04X", port);
  std::vector<std::string> expected = {std::string("0100007F:") + hexPort};
  if (hasIpv6Loopback()) expected.push_back(std::string("00000000000000000000000001000000:") + hexPort);
  EXPECT_EQ(listeners(port), expected);
}

TEST_F(DemoBoard, NobodyElseCanTakeTheIpv6LoopbackWhileTheBoardRuns) {
  if (!hasIpv6Loopback()) GTEST_SKIP() << "no ::1 on this machine: nobody can listen there either";
  startBoard();
  // Tries to listen where the board should already be. The health request afterwards shows that
  // the board itself answers on that address.
  Ipv6Loopback intruder(port);
  EXPECT_EQ(intruder.fd, -1) << "another listener took [::1]:" << port;
  EXPECT_EQ(intruder.error, EADDRINUSE);
  const std::string reply = healthOverIpv6(port);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
  EXPECT_TRUE(reply.ends_with(R"({"version":")" BOARD_VERSION R"("})")) << reply;
}

TEST_F(DemoBoard, ATakenIpv6LoopbackStopsTheBoardFromStarting) {
  if (!hasIpv6Loopback()) GTEST_SKIP() << "no ::1 on this machine";
  // Must be listening before the board is started, and stays open until the test ends.
  Ipv6Loopback other(port);
  ASSERT_GE(other.fd, 0) << other.error;
  const fs::path output = scratch.path() / "board-output.txt";
  EXPECT_EQ(spawn({BOARD_BINARY, "--port", std::to_string(port)}, {}, false, output).wait(5s), 1);
  EXPECT_NE(readFile(output).find("cannot listen on [::1]:" + std::to_string(port)), std::string::npos)
      << readFile(output);
  // One entry means that the board did not leave an IPv4 listener behind when it gave up.
  EXPECT_EQ(listeners(port).size(), 1u) << "only the other listener is left";
}

TEST_F(DemoBoard, LogsEachRequestsPathAndUserAgent) {
  startBoard();
  http(port, "/notes", "GET", "Mozilla/5.0 QuilloryMac/0.22.10.0");
  http(port, "/api/health", "GET", "probe");
  auto logged = lines(readFile(requestLog));
  // The first request may stand anywhere in the log, but the probe was sent last and must be the
  // last entry. Path and user agent are separated by a tab.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "/notes\tMozilla/5.0 QuilloryMac/0.22.10.0"), logged.end());
  EXPECT_EQ(logged.back(), "/api/health\tprobe");
}

TEST_F(DemoBoard, StopsCleanlyOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // A port of its own for each round, so the second board does not depend on how soon the first
    // one's port is free again.
    port = freePort();
    startBoard();
    ::kill(board.pid, sig);
    EXPECT_EQ(board.wait(5s), 0);
    EXPECT_TRUE(listeners(port).empty());
  }
}

TEST_F(DemoBoard, RefusesBadArgumentsAndATakenPort) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  int taken = freePort();
  ForeignServer other(taken, ForeignServer::Kind::silent);
  // Status 2 stands for arguments that are wrong in themselves, such as port 70000, which is above
  // 65535. Status 1 is for well-formed ones that cannot be carried out: a port in use or a log in
  // a folder that does not exist.
  for (const Case& c : {Case{{"--port", "abc"}, 2}, Case{{"--port", "0"}, 2}, Case{{"--port", "70000"}, 2},
                        Case{{"--port", "-5"}, 2}, Case{{"--port"}, 2}, Case{{"--version", ""}, 2},
                        Case{{"--bogus"}, 2}, Case{{"--help"}, 0}, Case{{"--port", std::to_string(taken)}, 1},
                        Case{{"--port", std::to_string(freePort()), "--log", "/nonexistent/dir/x.log"}, 1}}) {
    std::vector<std::string> argv = {BOARD_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(spawn(argv, {}, false, scratch.path() / "board-output.txt").wait(5s), c.status);
  }
  // The taken port is the last row but one, so its message has to be still in the shared output
  // file after the final run.
  EXPECT_NE(readFile(scratch.path() / "board-output.txt").find("cannot listen on 127.0.0.1:" + std::to_string(taken)),
            std::string::npos);
}

}  // namespace
