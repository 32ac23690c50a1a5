/*
 * Checks the parts of a plain-text problem report and then the report as a whole. Home folders are
 * shortened to a tilde, logs are reduced to their last lines, and formatProblemReport joins the
 * facts into titled sections under limits on lines, bytes per line and total bytes. The report
 * tests start from the facts in someFacts and add what they need. The last test covers the
 * tab-separated text in which shown status screens are kept, written and then read back.
 */
#include "core/problem_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory {
namespace {

TEST(ProblemReport, HomeIsWrittenAsTildeOnlyAsAWholePath) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // One home lies inside the other, the shorter comes first and the longer ends in a slash. None
  // of that may matter: "/home/ann/work/x" must give "~/x", not "~/work/x".
  const std::vector<std::string> homes{"/home/ann", "/home/ann/work/"};
  // A home matches only where a path begins and a path component ends. The full stop in
  // "/home/ann." closes a sentence and the home is replaced, but in "/home/ann.bak" the name goes
  // on, so it stays.
  for (const Case& c : std::vector<Case>{
           {"/home/ann", "~"},
           {"/home/ann/.local/share/x", "~/.local/share/x"},
           {"log in /home/ann.", "log in ~."},
           {"(/home/ann) and \"/home/ann\"", "(~) and \"~\""},
           {"a=/home/ann:/home/ann/bin", "a=~:~/bin"},
           {"/home/ann/work/x", "~/x"},  // the longer home first
           {"/home/anna/x", "/home/anna/x"},
           {"/home/ann.bak/x", "/home/ann.bak/x"},
           {"/home/ann-old", "/home/ann-old"},
           {"/home/anné", "/home/anné"},
           {"/mnt/home/ann/x", "/mnt/home/ann/x"},
           {"//home/ann", "//home/ann"},
           {"~/home/ann", "~/home/ann"},
           {"/home/ann/home/ann", "~/home/ann"},
       }) {
    EXPECT_EQ(withHomeAsTilde(c.text, homes), c.expected) << c.text;
  }
  // "/" and relative homes would rewrite every path.
  EXPECT_EQ(withHomeAsTilde("/etc/x home/ann", {"/", "", "home/ann"}), "/etc/x home/ann");
}

TEST(ProblemReport, LastLinesOfALog) {
  struct Case {
    const char* text;
    std::size_t count;
    const char* expected;
  };
  // A newline ends a line and does not start an empty one, so "a\n\n\n" is three lines and its
  // last two are "\n\n". A last line without a newline counts as well.
  for (const Case& c : std::vector<Case>{
           {"a\nb\nc\n", 2, "b\nc\n"},
           {"a\nb\nc", 2, "b\nc"},
           {"a\nb\nc\n", 3, "a\nb\nc\n"},
           {"a\nb\nc\n", 10, "a\nb\nc\n"},
           {"a\n\n\n", 2, "\n\n"},
           {"", 5, ""},
           {"a\nb\n", 0, ""},
       }) {
    EXPECT_EQ(lastLines(c.text, c.count), c.expected) << c.text << " " << c.count;
  }
}

// Environment, status screens and logs are left empty, so a report made from these facts alone
// shows what is written in their place.
ProblemReportFacts someFacts() {
  ProblemReportFacts f;
  f.created = "2024-05-01 12:00:00";
  f.appVersion = "1.2.3";
  f.boardVersion = "4.5";
  f.osName = "Debian GNU/Linux 12 (bookworm)";
  f.osVersion = "12";
  f.libraries = {{"GTK", "4.8.3"}, {"WebKitGTK", "2.44.0"}};
  f.session = "x11";
  f.dataFolder = "/home/ann/.local/share/quillory-desk";
  f.logFolder = "/home/ann/.local/share/quillory-desk/logs";
  f.homes = {"/home/ann"};
  return f;
}

TEST(ProblemReport, SectionsComeInTheirOrderWithHomeAndMissingFilesSaid) {
  ProblemReportFacts f = someFacts();
  // The line break in the value has to become a space, or the rest of the value would stand on its
  // own and read like a line of the report.
  f.environment = {{"QUILLORY_SHELL_PORT", "6000"}, {"QUILLORY_DATA_HOME", "/home/ann/d\nforged: line"}};
  f.statusScreens = {{"2024-05-01 11:59:00", "Couldn't start", "See /home/ann/x.log"}};
  // Three kinds of log: one with text, one with no content but a note, and one that was read and
  // is empty. The last two must read differently, as "(none)" and "(empty)".
  f.logs = {{"Setup log", "/home/ann/l/first_run.log", "one\ntwo\n", {}},
            {"Setup output", "/home/ann/l/setup-output.log", std::nullopt, "none"},
            {"Server log", "/home/ann/l/server.log", "", {}}};
  const std::string report = formatProblemReport(f);
  std::size_t at = 0;
  for (const char* expected : {"Quillory Desk problem report\n",
                               "Created: 2024-05-01 12:00:00\n",
                               "== Versions ==\n",
                               "Quillory Desk: 1.2.3\n",
                               "Board (running): 4.5\n",
                               "== System ==\n",
                               "OS: Debian GNU/Linux 12 (bookworm)\n",
                               "OS version: 12\n",
                               "Session: x11\n",
                               "GTK: 4.8.3\n",
                               "WebKitGTK: 2.44.0\n",
                               "== Graphics ==\n",
                               "Renderer: unknown\n",
                               "== Web view sandbox ==\n",
                               "== Board port ==\n",
                               "== Folders ==\n",
                               "Data: ~/.local/share/quillory-desk\n",
                               "Logs: ~/.local/share/quillory-desk/logs\n",
                               "== Environment ==\n",
                               "QUILLORY_SHELL_PORT=6000\n",
                               "QUILLORY_DATA_HOME=~/d forged: line\n",
                               "== Status screens shown ==\n",
                               "2024-05-01 11:59:00  Couldn't start — See ~/x.log\n",
                               "== Setup log ==\n",
                               "File: ~/l/first_run.log\n",
                               "one\ntwo\n",
                               "== Setup output ==\n",
                               "File: ~/l/setup-output.log\n(none)\n",
                               "== Server log ==\n",
                               "(empty)\n"}) {
    // The search starts where the last match began, so the strings must come in this order, though
    // other text may stand between them.
    const std::size_t found = report.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << expected << "\n" << report;
    at = found;
  }
  // The home was put in through the folders, an environment value, a status detail and the log
  // paths, and must be gone from all of them.
  EXPECT_EQ(report.find("/home/ann"), std::string::npos) << report;

  ProblemReportFacts bare = someFacts();
  const std::string empty = formatProblemReport(bare);
  // Sections with nothing to list stay in the report and say so.
  EXPECT_NE(empty.find("== Environment ==\n(no QUILLORY_* variable set)\n"), std::string::npos) << empty;
  EXPECT_NE(empty.find("== Status screens shown ==\n(none)\n"), std::string::npos) << empty;
}

TEST(ProblemReport, TailsLinesAndTheWholeAreCapped) {
  ProblemReportFacts f = someFacts();
  std::string log;
  for (int i = 1; i <= 300; ++i) log += "line " + std::to_string(i) + "\n";
  // A long line of two-byte characters, bytes that are not UTF-8, a control character.
  log += std::string(100, 'x') + std::string(3000, '\0') + "\n";
  std::string wide;
  // A thousand of these make a line of 2000 bytes, ten times the limit set below.
  for (int i = 0; i < 1000; ++i) wide += "é";
  log += wide + "\n";
  log += "bad \xff\xfe bytes \x1b[31m red\r\n";
  f.logs = {{"Server log", "", log, {}}};
  const std::string report = formatProblemReport(f, {.tailLines = 200, .lineBytes = 200, .totalBytes = 1 << 20});
  // The log has 303 lines, so keeping 200 drops the first 103.
  EXPECT_EQ(report.find("line 103\n"), std::string::npos);
  EXPECT_NE(report.find("line 104\n"), std::string::npos);  // 197 numbered lines + the last three
  // Each undecodable byte becomes one U+FFFD, as does the escape character, and the carriage
  // return before the newline goes.
  EXPECT_NE(report.find("bad \uFFFD\uFFFD bytes \uFFFD[31m red\n"), std::string::npos) << report;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = report.substr(start, end - start);
    // The limit includes the marker that tells of the cut.
    EXPECT_LE(line.size(), 200u) << line;
    // Cut at a character's boundary: "é" is two bytes.
    if (line.starts_with("é")) {
      // The marker with its space takes 11 of the 200 bytes, which leaves 189, room for at most 94
      // whole two-byte characters.
      EXPECT_TRUE(line.ends_with("é [line cut]")) << line;
    }
  }

  // The closing notice counts towards the 2000 bytes, and the beginning of the report is the part
  // that is kept.
  const std::string small = formatProblemReport(f, {.tailLines = 200, .lineBytes = 200, .totalBytes = 2000});
  EXPECT_LE(small.size(), 2000u);
  EXPECT_TRUE(small.starts_with("Quillory Desk problem report\n"));
  EXPECT_TRUE(small.ends_with(" bytes]\n")) << small;
  EXPECT_NE(small.find("\n[the report is cut here"), std::string::npos);
}

TEST(ProblemReport, StatusScreensFileRoundTrips) {
  // A tab separates fields and a newline ends a record, so both must become spaces inside a field
  // or the record would break apart when read.
  const std::vector<StatusScreenShown> screens{{"2024-05-01 10:00:00", "Getting ready", "Step 1\tof 2\nnext"},
                                               {"2024-05-01 10:00:05", "Couldn't start", ""}};
  const std::string text = statusScreensText(screens);
  EXPECT_EQ(text, "2024-05-01 10:00:00\tGetting ready\tStep 1 of 2 next\n2024-05-01 10:00:05\tCouldn't start\t\n");
  // A record needs three fields: the line without tabs, the blank one and the one with a single
  // tab are passed over.
  const std::vector<StatusScreenShown> back = parseStatusScreens(text + "junk without tabs\n\npartial\tline");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].detail, "Step 1 of 2 next");
  // Nothing in the second screen needed flattening, so it comes back equal, its empty detail
  // included.
  EXPECT_EQ(back[1], screens[1]);
}

}  // namespace
}  // namespace quillory
