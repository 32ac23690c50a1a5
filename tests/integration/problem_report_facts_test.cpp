// The problem report's facts gathered from real files, a real listener and a
// real HTTP answer, under a planted home folder.
#include "platform/linux/glib/problem_report_facts.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/glib/socket_owner.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace quillory {
namespace {

// Plants a home folder with logs, sets the environment to match and compares what
// gatherReportFacts collects, and what formatProblemReport makes of it, with the planted content.
// The environment is changed for the fixture's lifetime and put back afterwards. A small HTTP
// server on its own thread stands in for the board and counts requests, so a test can show which
// version was read and also that nothing was sent when it shouldn't be.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

class Variable {
 public:
  Variable(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned. No old value means the variable is removed again at the end.
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~Variable() { saved_ ? ::setenv(name_.c_str(), saved_->c_str(), 1) : ::unsetenv(name_.c_str()); }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A listener on 127.0.0.1 that answers every connection with `reply`, on a thread of its own.
class OneReplyServer {
 public:
  explicit OneReplyServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one and getsockname reads it back. The socket
    // listens before the constructor returns, so a client can connect even if the thread hasn't
    // reached accept.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), size), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
        char request[4096];
        // A connection that closes without sending a byte isn't counted, so a mere probe of the
        // port leaves requests() unchanged.
        if (::recv(c, request, sizeof request, 0) > 0) {
          ++requests_;
          (void)!::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        ::close(c);
      }
    });
  }
  // The order matters: shutdown makes the blocked accept fail, which ends the loop; the join waits
  // for that; and closing last keeps the number from being reused while the thread may still use
  // it.
  ~OneReplyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class ReportFacts : public ::testing::Test {
 protected:
  // Member order counts: the paths need the folder and the variables need the paths. In reverse,
  // the environment is restored before the folder goes.
  testing::TempFolder folder_{"quillory-report-facts"};
  const fs::path home = folder_.path() / "ann";
  const fs::path logs = home / ".local" / "share" / "quillory-desk" / "logs";
  Variable home_{"HOME", home.string()};
  Variable data_{"XDG_DATA_HOME", (home / ".local" / "share").string()};
  Variable dataHome_{"QUILLORY_DATA_HOME", std::nullopt};
  Variable planted_{"QUILLORY_REPORT_TEST", home.string() + "/x"};
};

TEST_F(ReportFacts, LogsTailsAndFoldersAreReadWithTheHomeAsTilde) {
  std::string setup;
  for (int i = 1; i <= 250; ++i) setup += "line " + std::to_string(i) + "\n";
  write(logs / "first_run.log", setup + "saved " + home.string() + "/notes\n");
  write(logs / "server.log", "listening on 127.0.0.1\n");
  // The failure's text names a log in another folder with the setup log's file name.
  // sources.failureLog isn't set, so the path has to be found in this text.
  write(logs / "status-screens.log",
        "2024-05-01 10:00:00\tQuillory couldn't start\tSee " + home.string() + "/elsewhere/first_run.log\n");
  write(home / "elsewhere" / "first_run.log", "the other log\n");
  // The web view's stores sit beside the logs; the report never opens them.
  write(home / ".local" / "share" / "com.quillory.Desk" / "cookies.sqlite", "SECRET-COOKIE");
  write(folder_.path() / "os-release", "NAME=X\nPRETTY_NAME=\"Planted Linux 7 (kind)\"\nVERSION_ID='7'\n");

  ReportSources sources;
  sources.port = 1029;
  sources.readStatusScreens = true;
  sources.osRelease = folder_.path() / "os-release";
  const ProblemReportFacts facts = gatherReportFacts(sources);
  EXPECT_EQ(facts.osName, "Planted Linux 7 (kind)");
  EXPECT_EQ(facts.osVersion, "7");
  ASSERT_EQ(facts.statusScreens.size(), 1u);

  const std::string report = formatProblemReport(facts);
  for (const char* expected :
       {"Data: ~/.local/share/quillory-desk\n", "Logs: ~/.local/share/quillory-desk/logs\n",
        "QUILLORY_REPORT_TEST=~/x\n",
        "== Setup log ==\nFile: ~/.local/share/quillory-desk/logs/first_run.log\nline 52\n",
        "line 250\nsaved ~/notes\n", "== Log named by the failure ==\nFile: ~/elsewhere/first_run.log\nthe other log\n",
        "== Setup output ==\nFile: ~/.local/share/quillory-desk/logs/setup-output.log\n(none)\n",
        "== Server log ==\nFile: ~/.local/share/quillory-desk/logs/server.log\nlistening on 127.0.0.1\n"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  EXPECT_EQ(report.find("line 51\n"), std::string::npos);
  EXPECT_EQ(report.find(home.string()), std::string::npos) << report;
  EXPECT_EQ(report.find("SECRET"), std::string::npos);
}

TEST_F(ReportFacts, WhatIsNotAReadableLogIsSaidSo) {
  fs::create_directories(logs / "server.log");  // a folder in a log's place
  write(logs / "first_run.log", "x\n");
  fs::permissions(logs / "first_run.log", fs::perms::none);
  ReportSources sources;
  sources.failureLog = home / ".local" / "share" / "com.quillory.Desk" / "cookies.sqlite";  // named, but no log
  const ProblemReportFacts facts = gatherReportFacts(sources);
  // Three entries, not four: the named cookie store isn't taken up as a log.
  ASSERT_EQ(facts.logs.size(), 3u);
  if (::geteuid() != 0) {
    EXPECT_EQ(facts.logs[0].absent, "unreadable: Permission denied");
  }
  EXPECT_EQ(facts.logs[1].title, "Setup output");
  EXPECT_EQ(facts.logs[1].absent, "none");
  EXPECT_EQ(facts.logs[2].absent, "not a regular file");
}

TEST_F(ReportFacts, TheBoardIsAskedItsVersionOnlyWhenItsListenerIsOurs) {
  OneReplyServer board(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"
      "{\"version\": \"4.5.6\"}");
  ProcSocketOwners sockets;
  ReportSources sources;
  sources.port = board.port();
  sources.sockets = &sockets;
  sources.askBoard = true;
  ProblemReportFacts facts = gatherReportFacts(sources);
  EXPECT_EQ(facts.boardVersion, "4.5.6");
  EXPECT_EQ(facts.portOwner.find("127.0.0.1:" + std::to_string(board.port()) + ": this user (uid "), 0u)
      << facts.portOwner;
  EXPECT_EQ(board.requests(), 1);

  // Counted as another user's: not a word is sent to it.
  ProcSocketOwners strangers("/proc/net", ::geteuid() + 1);
  // These owners are told that our user is the next uid. Run as uid 1000 they take 1001 for ours,
  // so the unchanged listener of 1000 belongs to "another user".
  sources.sockets = &strangers;
  facts = gatherReportFacts(sources);
  EXPECT_EQ(facts.boardVersion, "not asked (the port's listener is not known to be this user's)");
  EXPECT_NE(facts.portOwner.find("another user: uid " + std::to_string(::geteuid())), std::string::npos)
      << facts.portOwner;
  // Still the one request from the first gathering.
  EXPECT_EQ(board.requests(), 1);
}

}  // namespace
}  // namespace quillory
