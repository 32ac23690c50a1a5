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

namespace quillory {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("quillory-defaults-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
    file_ = dir_ / "config" / "quillory-desk" / "settings.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, file_;
};

TEST_F(DefaultsTest, ValuesRoundTripThroughTheFileAndMissingKeysReadAsZero) {
  {
    KeyFileDefaults defaults(file_);
    EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
    EXPECT_EQ(defaults.intForKey("WindowWidth"), 0);
    EXPECT_FALSE(defaults.boolForKey("WindowMaximized"));
    EXPECT_FALSE(fs::exists(file_)) << "reading created the file";

    defaults.setDouble("QuilloryPageZoom", 1.1);  // creates the folders
    defaults.setInt("WindowWidth", 1320);
    defaults.setInt("WindowHeight", -5);
    defaults.setBool("WindowMaximized", true);
  }
  EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  KeyFileDefaults again(file_);
  EXPECT_EQ(again.doubleForKey("QuilloryPageZoom"), 1.1) << "not the exact double";
  EXPECT_EQ(again.intForKey("WindowWidth"), 1320);
  EXPECT_EQ(again.intForKey("WindowHeight"), -5);
  EXPECT_TRUE(again.boolForKey("WindowMaximized"));
  EXPECT_EQ(again.doubleForKey("Missing"), 0.0);
  EXPECT_NE(slurp(file_).find("[defaults]"), std::string::npos);

  again.setDouble("QuilloryPageZoom", 2.0);
  EXPECT_EQ(again.doubleForKey("QuilloryPageZoom"), 2.0);
  EXPECT_EQ(again.intForKey("WindowWidth"), 1320) << "a write lost another key";
}

TEST_F(DefaultsTest, TwoInstancesNeverUndoEachOthersWrites) {
  KeyFileDefaults zoom(file_), window(file_);
  zoom.setDouble("QuilloryPageZoom", 1.5);
  window.setInt("WindowWidth", 1000);
  EXPECT_EQ(window.doubleForKey("QuilloryPageZoom"), 1.5);
  EXPECT_EQ(zoom.intForKey("WindowWidth"), 1000);
}

TEST_F(DefaultsTest, UnreadableValuesAndCorruptFilesReadAsEmptyAndAreReplacedOnWrite) {
  fs::create_directories(file_.parent_path());
  std::ofstream(file_) << "[defaults]\nQuilloryPageZoom=wide\nWindowWidth=12.5\nWindowMaximized=perhaps\n";
  KeyFileDefaults defaults(file_);
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
  EXPECT_EQ(defaults.intForKey("WindowWidth"), 0);
  EXPECT_FALSE(defaults.boolForKey("WindowMaximized"));

  std::ofstream(file_, std::ios::trunc) << "QuilloryPageZoom=2\n\xff\xfe garbage [[[\n";
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
  defaults.setDouble("QuilloryPageZoom", 1.3);
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 1.3);
  EXPECT_EQ(slurp(file_).find("garbage"), std::string::npos);
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(file_.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
}

TEST_F(DefaultsTest, AFileThatCannotBeWrittenLeavesReadsWorking) {
  fs::create_directories(file_);  // a folder where the file should be
  KeyFileDefaults defaults(file_);
  defaults.setDouble("QuilloryPageZoom", 1.2);
  EXPECT_EQ(defaults.doubleForKey("QuilloryPageZoom"), 0.0);
}

TEST(KeyFileDefaultsLocation, IsTheUserConfigFolder) {
  EXPECT_EQ(KeyFileDefaults::defaultFile(), fs::path(g_get_user_config_dir()) / "quillory-desk" / "settings.ini");
}

// Everything written to fd 2 while `body` runs.
std::string captureStandardError(const std::function<void()>& body) {
  fflush(stderr);
  char name[] = "/tmp/quillory-stderr-XXXXXX";
  int capture = mkstemp(name);
  int saved = dup(STDERR_FILENO);
  dup2(capture, STDERR_FILENO);
  body();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(capture);
  std::string text = slurp(name);
  unlink(name);
  return text;
}

TEST(GLibSystemLog, TheLineReachesStandardErrorUnalteredInAnyLocale) {
  const std::string line = "Quillory: setup made no progress for 601 s in step packages — stopping it … 100% %s %@";
  const std::regex shape(R"(^quillory-desk-Message: \d\d:\d\d:\d\d\.\d\d\d: (.*)\n$)");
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
  auto message = [](const std::string& record) { return record.substr(record.find(": ", 24) + 2); };
  EXPECT_EQ(message(c), "Quillory: bad \\u001b[31mname\\u000d — end\n");
  EXPECT_EQ(message(c), message(utf8));
}

}  // namespace
}  // namespace quillory
