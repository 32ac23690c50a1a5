// SetupOutput on the real log file port: the file of each run, the previous
// run's beside it, the size cap, and folders the file cannot be written in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/linux/glib/posix_log_files.h"
#include "setup/setup_output.h"
#include "tests/support/files.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// Feeds runs of text to SetupOutput over the real PosixLogFiles and compares three results: the
// file on disk, the lines kept in memory and what reached the fake system log. begin opens a run's
// file and append adds text to it. The fake log should stay empty unless writing fails, and then
// hold one line however much is appended afterwards.
class LogFilesTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_{"quillory-log-files"};
  const fs::path dir_ = folder_.path();
  PosixLogFiles files_;
  fake::FakeSystemLog log_;
};

TEST_F(LogFilesTest, EachRunWritesAFreshPrivateFileAndKeepsTheLastOneBeside) {
  const fs::path file = dir_ / "made" / "logs" / "setup-output.log";  // the folders are made
  SetupOutput output(files_, log_);
  for (const char* run : {"first", "second", "third"}) {
    output.begin(file);
    // The carriage return and the bold escape codes must not reach the file: "third run\r\n" is
    // stored as "third run\n".
    output.append(std::string(run) + " run\r\n\x1b[1mbold\x1b[0m\n");
  }
  // Each begin moves the run before it to .1, so after three runs the second is there and the
  // first is gone.
  EXPECT_EQ(readFile(file), "third run\nbold\n");
  EXPECT_EQ(readFile(file.string() + ".1"), "second run\nbold\n");
  EXPECT_FALSE(fs::exists(file.string() + ".2"));
  struct stat st = {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(LogFilesTest, ARunOfMoreThanTheCapKeepsTheCapAndSaysSo) {
  const fs::path file = dir_ / "setup-output.log";
  SetupOutput output(files_, log_);
  output.begin(file);
  const std::string line = std::string(999, 'x') + "\n";
  for (int i = 0; i < 2000; ++i) output.append(line);  // about 2 MB
  output.append("after the cut\n");
  const std::string text = readFile(file);
  // With 1000-byte lines, 2000 appends make 2,000,000 bytes against a cap of 1024 KiB, 1,048,576
  // bytes. The file may stop up to one line short, and the 200 bytes above the cap leave room for
  // the closing notice.
  EXPECT_GE(text.size(), SetupOutput::kFileBytes - line.size());
  EXPECT_LE(text.size(), SetupOutput::kFileBytes + 200);
  EXPECT_TRUE(text.ends_with(" reached 1024 KiB]\n")) << text.substr(text.size() - 100);
  EXPECT_EQ(text.find("after the cut"), std::string::npos);
  EXPECT_EQ(output.lines().back(), "after the cut");
  EXPECT_TRUE(log_.lines.empty()) << "the cap is no failure";
}

TEST_F(LogFilesTest, AFolderItCannotWriteInIsLoggedOnceAndSetupGoesOn) {
  // A file where its folder should be: refused even to root.
  std::ofstream(dir_ / "logs") << "not a folder\n";
  SetupOutput output(files_, log_);
  output.begin(dir_ / "logs" / "setup-output.log");
  for (int i = 0; i < 10; ++i) output.append("line\n");
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_NE(log_.lines[0].find("setup-output.log"), std::string::npos) << log_.lines[0];
  EXPECT_NE(log_.lines[0].find("Not a directory"), std::string::npos) << log_.lines[0];
  // The ten lines still count as finished though none could be written to the file.
  EXPECT_EQ(output.finished(), 10u);

  if (::geteuid() != 0) {  // a folder without write permission, as a user meets it
    fake::FakeSystemLog log;
    SetupOutput readOnly(files_, log);
    fs::create_directories(dir_ / "read-only");
    fs::permissions(dir_ / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
    readOnly.begin(dir_ / "read-only" / "setup-output.log");
    readOnly.append("line\n");
    // Restored before the ASSERT, which would leave the test at once on failure.
    fs::permissions(dir_ / "read-only", fs::perms::owner_all);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Permission denied"), std::string::npos) << log.lines[0];
  }
}

TEST_F(LogFilesTest, AFullDiskIsLoggedOnceAndTheLinesGoOn) {
  const fs::path disk = dir_ / "small";
  const std::string said = testing::onSmallDisk(disk, "64k", [&] {
    fake::FakeSystemLog log;
    SetupOutput output(files_, log);
    output.begin(disk / "setup-output.log");
    // 200,000 bytes against 64 KiB: the disk is full after about a third of the lines, and the
    // rest must still be counted.
    for (int i = 0; i < 1000; ++i) output.append(std::string(199, 'y') + "\n");  // 200 KB
    if (output.finished() != 1000) return std::string("lines lost");
    return log.lines.size() == 1 ? log.lines[0] : std::to_string(log.lines.size()) + " lines logged";
  });
  // Checked first, as a skip text would fail the expectation below.
  if (said.starts_with("skip: ")) GTEST_SKIP() << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
}

}  // namespace
}  // namespace quillory
