// The demo board server as a real process on a free loopback port.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "shipping_support.h"

using namespace shipping;

namespace {

class DemoBoard : public ::testing::Test {
 protected:
  ScratchDir scratch;
  fs::path requestLog = scratch.path() / "requests.log";
  int port = freePort();
  Spawned board;

  void startBoard(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {BOARD_BINARY, "--port", std::to_string(port), "--log", requestLog.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    board = spawn(argv, {}, false, scratch.path() / "board-output.txt");
    ASSERT_TRUE(waitForHealth(port)) << readFile(scratch.path() / "board-output.txt");
  }

  void TearDown() override {
    if (board.pid > 0 && isAlive(board.pid)) {
      ::kill(board.pid, SIGTERM);
      if (!board.wait(5s)) ::kill(board.pid, SIGKILL), board.wait();
    }
  }
};

TEST_F(DemoBoard, HealthAnswersWithItsVersion) {
  startBoard();
  Reply r = http(port, "/api/health");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.body, R"({"version":")" BOARD_VERSION R"("})");
  TearDown();

  port = freePort();
  startBoard({"--version", "1.2.\"3\""});
  EXPECT_EQ(http(port, "/api/health").body, R"({"version":"1.2.\"3\""})") << "JSON-escaped";
}

TEST_F(DemoBoard, ServesEverythingThereIsToTry) {
  startBoard({"--version", "<b>9</b>"});
  Reply home = http(port, "/");
  ASSERT_EQ(home.status, 200);
  EXPECT_EQ(home.headers["content-type"], "text/html; charset=utf-8");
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

TEST_F(DemoBoard, ListensOnTheLoopbackAddressOnly) {
  startBoard();
  EXPECT_EQ(listeners(port), std::vector<std::string>{"0100007F:" + [&] {
              char h[8];
              std::snprintf(h, sizeof h, "%04X", port);
              return std::string(h);
            }()});
}

TEST_F(DemoBoard, LogsEachRequestsPathAndUserAgent) {
  startBoard();
  http(port, "/notes", "GET", "Mozilla/5.0 QuilloryMac/0.22.10.0");
  http(port, "/api/health", "GET", "probe");
  auto logged = lines(readFile(requestLog));
  EXPECT_NE(std::find(logged.begin(), logged.end(), "/notes\tMozilla/5.0 QuilloryMac/0.22.10.0"), logged.end());
  EXPECT_EQ(logged.back(), "/api/health\tprobe");
}

TEST_F(DemoBoard, StopsCleanlyOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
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
  for (const Case& c : {Case{{"--port", "abc"}, 2}, Case{{"--port", "0"}, 2}, Case{{"--port", "70000"}, 2},
                        Case{{"--port", "-5"}, 2}, Case{{"--port"}, 2}, Case{{"--version", ""}, 2},
                        Case{{"--bogus"}, 2}, Case{{"--help"}, 0},
                        Case{{"--port", std::to_string(taken)}, 1},
                        Case{{"--port", std::to_string(freePort()), "--log", "/nonexistent/dir/x.log"}, 1}}) {
    std::vector<std::string> argv = {BOARD_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(spawn(argv, {}, false, scratch.path() / "board-output.txt").wait(5s), c.status);
  }
  EXPECT_NE(readFile(scratch.path() / "board-output.txt").find("cannot listen on 127.0.0.1:" + std::to_string(taken)),
            std::string::npos);
}

}  // namespace
