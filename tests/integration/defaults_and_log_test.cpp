// KeyFileDefaults on real files, and GLibSystemLog as it reaches standard error.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/linux/glib/glib_system_log.h"
#include "platform/linux/glib/key_file_defaults.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

// Checks the settings file by writing through KeyFileDefaults and then looking at the real file,
// its folder and its permissions, and checks the system log by redirecting standard error to a
// temporary file. The fixture gives each test a fresh temporary folder and a path in it whose
// parents do not exist yet. Tests that expect complaints pass a recording log to the defaults and
// count its lines. The locale and descriptor 2 belong to the whole process, so the log tests put
// them back after use.
class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = dir_ / "config" / "quillory-desk" / "settings.ini"; }

  testing::TempFolder folder_{"quillory-defaults"};
  const fs::path dir_ = folder_.path();
  fs::path file_;
};

TEST_F(DefaultsTest, ValuesRoundTripThroughTheFileAndMissingKeysReadAsZero) {
  {
    KeyFileDefaults defaults(file_);
    EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
    EXPECT_EQ(defaults.intForKey("WindowWidth"), 0);
    EXPECT_FALSE(defaults.boolForKey("WindowMaximized"));
    // Reads alone must leave the disk untouched; the folders and the file come with the first set.
    EXPECT_FALSE(fs::exists(file_)) << "reading created the file";

    defaults.setDouble("QuilloryPageZoom", 1.1);  // creates the folders
    defaults.setInt("WindowWidth", 1320);
    defaults.setInt("WindowHeight", -5);
    defaults.setBool("WindowMaximized", true);
  }
  // The folder made by the first write is open to its owner only, mode 0700.
  EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  KeyFileDefaults again(file_);
  // Compared with == on purpose: the text in the file must parse back to the very same double, not
  // to a nearby one.
  EXPECT_EQ(again.doubleForKey("QuilloryPageZoom"), 1.1) << "not the exact double";
  EXPECT_EQ(again.intForKey("WindowWidth"), 1320);
  EXPECT_EQ(again.intForKey("WindowHeight"), -5);
  EXPECT_TRUE(again.boolForKey("WindowMaximized"));
  EXPECT_EQ(again.doubleForKey("Missing"), 0.0);
  EXPECT_NE(readFile(file_).find("[defaults]"), std::string::npos);

  again.setDouble("QuilloryPageZoom", 2.0);
  EXPECT_EQ(again.doubleForKey("QuilloryPageZoom"), 2.0);
  EXPECT_EQ(again.intForKey("WindowWidth"), 1320) << "a write lost another key";
}

TEST_F(DefaultsTest, TwoInstancesNeverUndoEachOthersWrites) {
  // Both exist before either writes, so each must pick up the other's value from the file. A copy
  // read once at construction would lose a key on the next save.
  KeyFileDefaults zoom(file_), window(file_);
  zoom.setDouble("QuilloryPageZoom", 1.5);
  window.setInt("WindowWidth", 1000);
  EXPECT_EQ(window.doubleForKey("QuilloryPageZoom"), 1.5);
  EXPECT_EQ(zoom.intForKey("WindowWidth"), 1000);
}

// Keeps each logged line in order, so a test can check both what was said and how often.
struct Lines final : SystemLog {
  void log(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// Counts directory entries, which reveals a temporary file left beside the settings without
// knowing its name.
std::size_t entriesIn(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// A value of the wrong type reads like a missing key: 12.5 is not cut to 12 but gives 0. Writing
// one key then leaves the other bad values in the file as they were.
TEST_F(DefaultsTest, UnreadableValuesReadAsZero) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "[defaults]\nQuilloryPageZoom=wide\nWindowWidth=12.5\nWindowMaximized=perhaps\n";
  KeyFileDefaults defaults(file_);
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
  EXPECT_EQ(defaults.intForKey("WindowWidth"), 0);
  EXPECT_FALSE(defaults.boolForKey("WindowMaximized"));
  defaults.setDouble("QuilloryPageZoom", 1.3);
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 1.3);
  EXPECT_NE(readFile(file_).find("WindowMaximized=perhaps"), std::string::npos) << "another value was lost";
}

// The user's own lines, a file the app cannot parse or write, and a symlink:
// nothing of the user's is lost or replaced.
TEST_F(DefaultsTest, TheFileIsTheUsersToo) {
  fs::create_directories(file_.parent_path());
  // Comments, an unknown key and a second group, each of which has to survive a write to
  // WindowWidth.
  const std::string mine =
      "# my settings, kept in my dotfiles\n[defaults]\n# zoom for the big screen\nQuilloryPageZoom=1.5\n"
      "MyOwnKey=x\n\n[other]\nkeep=1\n";
  {
    std::ofstream(file_) << mine;
    Lines log;
    KeyFileDefaults defaults(file_, &log);
    defaults.setInt("WindowWidth", 900);
    const std::string after = readFile(file_);
    for (const char* kept : {"# my settings, kept in my dotfiles", "# zoom for the big screen", "QuilloryPageZoom=1.5",
                             "MyOwnKey=x", "[other]", "keep=1", "WindowWidth=900"}) {
      EXPECT_NE(after.find(kept), std::string::npos) << kept << " in\n" << after;
    }
    EXPECT_TRUE(log.lines.empty());
  }
  // Files the defaults must leave alone, with the permissions they start with and must still have
  // afterwards.
  struct Case {
    const char* name;
    std::string content;
    fs::perms perms;
  } untouched[] = {
      {"a line the parser refuses", "QuilloryPageZoom=2\n\xff\xfe garbage [[[\n[defaults]\nWindowWidth=700\n",
       fs::perms::owner_read | fs::perms::owner_write},
      {"read-only", mine, fs::perms::owner_read},
  };
  for (const Case& c : untouched) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's file first, so the content and the permissions below start
    // afresh.
    fs::remove(file_);
    std::ofstream(file_) << c.content;
    // Set only after the content is written, because the read-only case could not be filled by an
    // ordinary user afterwards.
    fs::permissions(file_, c.perms);
    Lines log;
    KeyFileDefaults defaults(file_, &log);
    defaults.setDouble("QuilloryPageZoom", 1.3);
    // A second refused write on the same instance; the log below must still hold one line, so the
    // complaint is not repeated for each set.
    defaults.setInt("WindowWidth", 800);
    EXPECT_EQ(readFile(file_), c.content) << "the file was changed";
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, c.perms);
    // The one entry is the settings file itself.
    EXPECT_EQ(entriesIn(file_.parent_path()), 1u) << "a temporary file was left behind";
    ASSERT_EQ(log.lines.size(), 1u) << "said once";
    EXPECT_NE(log.lines[0].find(file_.string()), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("using the defaults and leaving the file as it is"), std::string::npos);
  }
  // A symlink (also a dangling one) stays a symlink: the write goes to its target.
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling symlink" : "symlink");
    // In the dangling round the target's folder is created but the target is not, so the write has
    // to create the file behind the link.
    const fs::path real = dir_ / (dangling ? "dotfiles/new.ini" : "real.ini");
    fs::create_directories(real.parent_path());
    fs::remove(real);
    if (!dangling) std::ofstream(real) << mine;
    // Removes the link of the previous round, not its target, since remove does not follow
    // symlinks.
    fs::remove(file_);
    fs::create_symlink(real, file_);
    KeyFileDefaults defaults(file_);
    defaults.setInt("WindowWidth", 640);
    // symlink_status looks at the link itself; a save that renamed a new file over the path would
    // leave a regular file here.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_)));
    EXPECT_EQ(defaults.intForKey("WindowWidth"), 640);
    EXPECT_NE(readFile(real).find("WindowWidth=640"), std::string::npos);
    if (!dangling) {
      EXPECT_NE(readFile(real).find("MyOwnKey=x"), std::string::npos);
    }
  }
}

TEST_F(DefaultsTest, AFileThatCannotBeWrittenLeavesReadsWorking) {
  // create_directories makes the last part of the path a folder too, so there is no file to read
  // or replace.
  fs::create_directories(file_);  // a folder where the file should be
  KeyFileDefaults defaults(file_);
  defaults.setDouble("QuilloryPageZoom", 1.2);
  // The failed write is not kept in memory either: the read gives 0, not 1.2.
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
}

TEST(KeyFileDefaultsLocation, IsTheUserConfigFolder) {
  EXPECT_EQ(KeyFileDefaults::defaultFile(), fs::path(g_get_user_config_dir()) / "quillory-desk" / "settings.ini");
}

// Everything written to fd 2 while `body` runs.
std::string captureStandardError(const std::function<void()>& body) {
  // Pushes out text buffered earlier, so it goes to the real standard error and not into the
  // capture.
  fflush(stderr);
  char name[] = "/tmp/quillory-stderr-XXXXXX";
  int capture = mkstemp(name);
  // Keeps a second descriptor for the real standard error, from which it is restored after the
  // body.
  int saved = dup(STDERR_FILENO);
  dup2(capture, STDERR_FILENO);
  body();
  // Must come before the descriptor is switched back, or buffered output of the body would miss
  // the file.
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(capture);
  std::string text = readFile(name);
  unlink(name);
  return text;
}

TEST(GLibSystemLog, TheLineReachesStandardErrorUnalteredInAnyLocale) {
  // The percent sequences would be altered if the line were used as a format string, and the dash
  // and dots are not ASCII, which the C locale might escape.
  const std::string line = "Quillory: setup made no progress for 601 s in step packages — stopping it … 100% %s %@";
  // One whole record: a fixed prefix, a time with milliseconds, then the message as the captured
  // group, ending in a single newline.
  const std::regex shape(R"(^quillory-desk-Message: \d\d:\d\d:\d\d\.\d\d\d: (.*)\n$)");
  // Copied into a string, because the buffer setlocale returns may be overwritten by the next
  // call.
  std::string previous = setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(setlocale(LC_ALL, locale), nullptr) << locale;
    std::string written = captureStandardError([&] { GLibSystemLog().log(line); });
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written, match, shape)) << locale << ": " << written;
    EXPECT_EQ(match[1], line) << locale;
  }
  setlocale(LC_ALL, previous.c_str());
}

TEST(GLibSystemLog, ControlCharactersAreEscapedTheSameWayInEveryLocale) {
  const std::string line = "Quillory: bad \x1b[31mname\r — end";
  std::string previous = setlocale(LC_ALL, nullptr);
  std::string c, utf8;
  setlocale(LC_ALL, "C");
  c = captureStandardError([&] { GLibSystemLog().log(line); });
  setlocale(LC_ALL, "C.UTF-8");
  utf8 = captureStandardError([&] { GLibSystemLog().log(line); });
  setlocale(LC_ALL, previous.c_str());
  // Cuts the prefix and the time off, since the time differs between the two records. The prefix
  // has its own ": " at index 21, so the search starts at 24, inside the time; the next match is
  // at 35, after the milliseconds, and the message begins at 37.
  auto message = [](const std::string& record) { return record.substr(record.find(": ", 24) + 2); };
  EXPECT_EQ(message(c), "Quillory: bad \\u001b[31mname\\u000d — end\n");
  EXPECT_EQ(message(c), message(utf8));
}

// A save that fails (here a full disk) leaves the old file whole and says why.
TEST_F(DefaultsTest, ASaveThatFailsIsLoggedWithItsReason) {
  const fs::path disk = dir_ / "small";
  const fs::path file = disk / "settings.ini";
  // The body reports by the string it returns: the logged line if all went well, otherwise what
  // went wrong. A result starting with "skip: " skips the test instead of failing it.
  const std::string said = quillory::testing::onSmallDisk(disk, "8k", [&] {
    const std::string before = "[defaults]\nQuilloryPageZoom=1.5\n";
    writeFile(file, before);
    writeFile(disk / "filler", std::string(16 * 1024, 'x'));  // as much as fits
    Lines log;
    KeyFileDefaults defaults(file, &log);
    defaults.setDouble("QuilloryPageZoom", 2.0);
    // Checked before the log, so a damaged file is reported even if a line was logged as well.
    if (readFile(file) != before) return std::string("the old file changed");
    return log.lines.empty() ? std::string("nothing logged") : log.lines.front();
  });
  if (said.starts_with("skip: ")) GTEST_SKIP() << said;
  EXPECT_TRUE(said.starts_with("Settings: " + file.string() + ": not saved (")) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
}

}  // namespace
}  // namespace quillory
