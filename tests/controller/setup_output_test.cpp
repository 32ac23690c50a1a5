// The setup script's output: its lines as SetupOutput reads them, its log file
// through the fake port, and the Details the controller fills only while open.
#include <string>
#include <vector>

#include "controller_fixture.h"
#include "setup/setup_output.h"

namespace quillory::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only a key in the fake's map of files; nothing is written to disk.
const fs::path kLog = "/logs/setup-output.log";

// Copies of what SetupOutput holds, since the object itself ends with read().
struct Lines {
  std::vector<std::string> finished;
  std::string partial;
};

// `pieces` as the pipe delivers them, in order.
Lines read(const std::vector<std::string>& pieces) {
  // Made anew on every call, so no half-read sequence or line passes from one case to the next.
  fake::FakeLogFiles files;
  fake::FakeSystemLog log;
  SetupOutput output(files, log);
  output.begin(kLog);
  for (const std::string& piece : pieces) output.append(piece);
  return {{output.lines().begin(), output.lines().end()}, output.partial()};
}

TEST(SetupOutputLines, ReadAsATerminalShowsThem) {
  const std::string longLine(SetupOutput::kLineBytes + 100, 'x');
  // The é takes two bytes, the first at the last place allowed and the second past it. Cutting by
  // bytes alone would leave half a character, so the whole of it goes and kLineBytes - 1 y's
  // remain before the "…".
  const std::string cutAt = std::string(SetupOutput::kLineBytes - 1, 'y') + "é";  // é straddles the cut
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> finished;
    std::string partial;
  };
  // A carriage return only marks the line for rewriting: text after it replaces the line, a
  // newline after it ends the line unchanged, and the mark has to last from one piece to the next,
  // as in "line\r" and then "\n". A backspace takes off a whole character, so the two-byte é of
  // the spinner goes at once. Each invalid byte becomes one replacement character. The b after
  // \x9B is written \x62 because a plain b would be read as one more hex digit of the escape.
  const std::vector<Case> cases = {
      {"lines and a line being written", {"one\ntwo\nthr"}, {"one", "two"}, "thr"},
      {"split anywhere", {"o", "ne\nt", "wo\n"}, {"one", "two"}, ""},
      {"empty lines kept", {"a\n\n\nb\n"}, {"a", "", "", "b"}, ""},
      {"CRLF ends a line once", {"dos\r\nline\r", "\n"}, {"dos", "line"}, ""},
      {"a progress bar's rewrites: the last stands", {"10%\r40%\r", "100%\n"}, {"100%"}, ""},
      {"a rewrite under way", {"10%\r40%"}, {}, "40%"},
      {"colours and cursor moves", {"\x1b[1;32mok\x1b[0m \x1b[2Kdone\x1b[?25h\n"}, {"ok done"}, ""},
      {"a sequence split across pieces", {"a\x1b", "[3", "1mb\n"}, {"ab"}, ""},
      {"a title (OSC) up to BEL or ST", {"\x1b]0;title\x07x\x1b]8;;http://h\x1b\\link\n"}, {"xlink"}, ""},
      {"a charset switch", {"\x1b(Bplain\n"}, {"plain"}, ""},
      {"a broken sequence ends at the newline", {"\x1b]never ended\nnext\n"}, {"", "next"}, ""},
      {"other controls dropped, tabs kept", {"a\tb\x07\001c\x7f\n"}, {"a\tbc"}, ""},
      {"a spinner's backspaces", {"wait |\b/\b-\bé\bdone\n"}, {"wait done"}, ""},
      {"invalid UTF-8 replaced", {"bad \xff\xfe end\n"}, {"bad \xEF\xBF\xBD\xEF\xBF\xBD end"}, ""},
      {"a character split across pieces", {"caf\xC3", "\xA9\n"}, {"café"}, ""},
      {"an unfinished character is not shown yet", {"caf\xC3"}, {}, "caf"},
      {"C1 controls dropped", {"a\xC2\x9B\x62\n"}, {"ab"}, ""},
      {"a very long line cut", {longLine + "\n"}, {std::string(SetupOutput::kLineBytes, 'x') + "…"}, ""},
      {"cut at a character's start", {cutAt + "z\n"}, {std::string(SetupOutput::kLineBytes - 1, 'y') + "…"}, ""},
  };
  for (const Case& c : cases) {
    // Names the case in a failure; as the checks are EXPECTs, one wrong case doesn't hide those
    // after it.
    SCOPED_TRACE(c.name);
    const Lines got = read(c.pieces);
    EXPECT_EQ(got.finished, c.finished);
    EXPECT_EQ(got.partial, c.partial);
  }
}

TEST(SetupOutputLines, KeepsTheLastLinesAndCountsThemAll) {
  fake::FakeLogFiles files;
  fake::FakeSystemLog log;
  SetupOutput output(files, log);
  output.begin(kLog);
  for (int i = 1; i <= 1200; ++i) output.append("line " + std::to_string(i) + "\n");
  // The count goes on past the lines that were dropped, so it tells how many there were, not how
  // many are held.
  EXPECT_EQ(output.finished(), 1200u);
  ASSERT_EQ(output.lines().size(), SetupOutput::kLines);
  EXPECT_EQ(output.lines().front(), "line 701");
  EXPECT_EQ(output.lines().back(), "line 1200");
  output.append("last, without its newline");
  // Ends the partial line as a newline would, and writes the missing newline to the file too, as
  // the last check shows.
  output.finishLine();
  EXPECT_EQ(output.lines().back(), "last, without its newline");
  EXPECT_TRUE(files.files.at(kLog).ends_with("line 1200\nlast, without its newline\n"));
}

TEST(SetupOutputFile, EachRunStartsItAfreshAndKeepsTheLastOneBeside) {
  fake::FakeLogFiles files;
  fake::FakeSystemLog log;
  SetupOutput output(files, log);
  output.begin(kLog);
  output.append("first run\n");
  // The second begin() moves the first run's file to the name with ".1" and empties the lines in
  // memory as well.
  output.begin(kLog);
  output.append("second run\n");
  EXPECT_EQ(files.files.at(kLog), "second run\n");
  EXPECT_EQ(files.files.at("/logs/setup-output.log.1"), "first run\n");
  EXPECT_THAT(output.lines(), ElementsAre("second run"));
  // The first begin() found no older file to move, and that is not worth a log line.
  EXPECT_THAT(log.lines, IsEmpty());
}

TEST(SetupOutputFile, StopsAtItsSizeWithALineSayingSo) {
  fake::FakeLogFiles files;
  fake::FakeSystemLog log;
  SetupOutput output(files, log);
  output.begin(kLog);
  const std::string line(99, 'x');  // 100 bytes with its newline
  // Goes 50 lines, or 5000 bytes, past the limit, so the stop surely falls within the loop.
  for (std::size_t i = 0; i < SetupOutput::kFileBytes / 100 + 50; ++i) output.append(line + "\n");
  const std::string& text = files.files.at(kLog);
  // The 200 bytes above the limit leave room for the closing line. The 100 below allow for a last
  // script line that no longer fitted whole.
  EXPECT_LE(text.size(), SetupOutput::kFileBytes + 200);
  EXPECT_GE(text.size(), SetupOutput::kFileBytes - 100);
  EXPECT_TRUE(text.ends_with("[the rest of this run's output is not kept: setup-output.log reached 1024 KiB]\n"))
      << text.substr(text.size() - 200);
  // The closing line goes to the file alone: the newest line in memory is still the script's.
  EXPECT_EQ(output.lines().back(), line);  // the Details go on
}

TEST(SetupOutputFile, AFailureIsLoggedOnceAndTheLinesGoOn) {
  struct Case {
    const char* name;
    // Either the file is refused outright with this text, or it takes `room` bytes and then fails
    // as a full disk does. Ten bytes are fewer than the 21 of one line, so the first append
    // already fails.
    std::optional<std::string> refuse;
    std::optional<std::size_t> room;
  };
  for (const Case& c :
       {Case{"a read-only folder", "Read-only file system", {}}, Case{"a full disk", {}, std::size_t(10)}}) {
    SCOPED_TRACE(c.name);
    fake::FakeLogFiles files;
    files.refuse = c.refuse;
    files.room = c.room;
    fake::FakeSystemLog log;
    SetupOutput output(files, log);
    output.begin(kLog);
    for (int i = 0; i < 20; ++i) output.append("a line of the script\n");
    // One message for twenty appends. The ASSERT also guards the index below.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find(c.refuse ? "Read-only file system" : "No space left on device"), std::string::npos)
        << log.lines[0];
    EXPECT_EQ(output.finished(), 20u);
  }
}

// ---- the Details, through the controller --------------------------------------

class SetupDetails : public ControllerTest {
 protected:
  void write(const std::string& bytes) { p.process.write(bytes); }
  // Asks for the path at each call, because Paths reads the environment every time.
  std::string logFile() const { return (Paths::logs() / "setup-output.log").string(); }
};

TEST_F(SetupDetails, ShownWhileSetupRunsAndFilledOnlyWhileOpen) {
  launch(down());
  EXPECT_TRUE(screen().details);
  EXPECT_FALSE(screen().detailsOpen);
  ASSERT_TRUE(p.process.launches.back().output) << "the script gets an output pipe";
  for (int i = 1; i <= 50; ++i) write("line " + std::to_string(i) + "\n");
  // A full second, longer than the wait between batches, so the zero below isn't just an update
  // still to come.
  advance(1);
  EXPECT_EQ(p.shell.outputUpdates, 0) << "closed: nothing reaches the shell";

  app().setupDetailsToggled(true);
  EXPECT_TRUE(screen().detailsOpen);
  ASSERT_EQ(p.shell.outputUpdates, 1) << "opened: filled at once";
  EXPECT_EQ(p.shell.outputLines.size(), 50u);

  // Appended in batches: hundreds of lines in a second are a few updates.
  for (int i = 51; i <= 350; ++i) {
    write("line " + std::to_string(i) + "\n");
    advance(0.003);
  }
  write("a partial line");
  advance(0.2);
  EXPECT_LE(p.shell.outputUpdates, 1 + 8);
  // Only the fill at opening replaced the shell's text. The batches add to it, so the shell isn't
  // sent the whole output each time.
  EXPECT_EQ(p.shell.outputReplaces, 1);
  EXPECT_EQ(p.shell.outputLines.size(), 350u);
  EXPECT_EQ(p.shell.outputLines.back(), "line 350");
  EXPECT_EQ(p.shell.outputPartial, "a partial line");
  const int updates = p.shell.outputUpdates;
  advance(5);
  EXPECT_EQ(p.shell.outputUpdates, updates) << "nothing new, nothing sent";

  // Closed again: nothing more; reopened: filled anew with what came meanwhile.
  app().setupDetailsToggled(false);
  write("\nwhile closed\n");
  advance(1);
  EXPECT_EQ(p.shell.outputUpdates, updates);
  app().setupDetailsToggled(true);
  EXPECT_EQ(p.shell.outputReplaces, 2);
  EXPECT_EQ(p.shell.outputLines.back(), "while closed");
  // 350 lines, then the partial one that the newline finished, then "while closed".
  EXPECT_EQ(p.shell.outputLines.size(), 352u);
}

TEST_F(SetupDetails, KeptWithTheirTextOnTheFailureScreen) {
  launch(down());
  app().setupDetailsToggled(true);
  write("unpacking\nerror: no room\n");
  write("the last words");  // no newline: finished when the script ends
  endSetup(1);
  advance(1);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_TRUE(screen().details);
  EXPECT_TRUE(screen().detailsOpen);
  EXPECT_EQ(p.shell.outputReplaces, 1) << "kept, not filled again";
  EXPECT_THAT(p.shell.outputLines, ElementsAre("unpacking", "error: no room", "the last words"));
  // The last words moved from the partial line to the finished ones when the script ended, so they
  // are not shown twice.
  EXPECT_EQ(p.shell.outputPartial, "");
  EXPECT_EQ(p.logFiles.files.at(logFile()), "unpacking\nerror: no room\nthe last words\n");

  // Closed on the failure screen, closed on the next; Try Again hides them until its setup runs.
  app().setupDetailsToggled(false);
  p.probe.answer(down());
  app().tryAgain();
  // Checked before any time passes: the probe is still out and no run has started, so there is no
  // output to offer.
  EXPECT_FALSE(screen().details);
  advance(0);
  EXPECT_EQ(phase(), Phase::setup);
  EXPECT_TRUE(screen().details);
  EXPECT_FALSE(screen().detailsOpen);
  EXPECT_EQ(p.logFiles.files.at(logFile() + ".1"), "unpacking\nerror: no room\nthe last words\n");
  // The new run's file is there, and empty, before the script has written anything.
  EXPECT_EQ(p.logFiles.files.at(logFile()), "");
}

TEST_F(SetupDetails, ANewRunEmptiesThemAndAnOldRunsPipeIsNotShown) {
  launch(down());
  app().setupDetailsToggled(true);
  write("first run\n");
  // A copy of the first run's output callback, so it can still be called once a second launch has
  // been added.
  auto firstPipe = p.process.launches.back().output;
  endSetup(1);
  p.probe.answer(down());
  app().tryAgain();
  advance(0);
  ASSERT_EQ(p.process.launches.size(), 2u);
  EXPECT_TRUE(screen().detailsOpen) << "open as the user left them";
  EXPECT_THAT(p.shell.outputLines, IsEmpty());
  // Bytes from the first run's pipe must reach neither the shell nor the new log file, though they
  // come while the second run is writing.
  firstPipe("a server the first run left, still writing\n");
  write("second run\n");
  advance(1);
  EXPECT_THAT(p.shell.outputLines, ElementsAre("second run"));
  EXPECT_EQ(p.logFiles.files.at(logFile()), "second run\n");
}

TEST_F(SetupDetails, AQuietRunThatFailsBeforeItsFirstReportShowsThemToo) {
  launch(down());
  // Exit status 75 leads to the waiting screen, not to a failure, as if another setup were at
  // work.
  endSetup(75);
  advance(20);  // ten failed polls, then a quiet run under the waiting screen
  ASSERT_EQ(p.process.launches.size(), 2u);
  // The second run has started, but the waiting screen stays up until that run reports something,
  // so no details are offered yet.
  EXPECT_FALSE(screen().details);
  write("could not unpack\n");
  // It ends without one report, so the failure screen is the first to offer this run's output.
  endSetup(4);
  EXPECT_EQ(phase(), Phase::failed);
  EXPECT_TRUE(screen().details);
  app().setupDetailsToggled(true);
  EXPECT_THAT(p.shell.outputLines, ElementsAre("could not unpack"));
}

TEST_F(SetupDetails, NeitherOnTheBoardNorOnOtherFailures) {
  openBoard();
  EXPECT_FALSE(screen().details);
  // With the script gone and the server down, the reload has no setup to run, and so no output to
  // show.
  fs::remove(resources / "setup.sh");
  p.probe.answer(down());
  app().reloadBoard();
  advance(0);
  EXPECT_FALSE(screen().details);
}

}  // namespace
}  // namespace quillory::testing
