// PosixProgressFiles on the real file system: where and how the file is made,
// reading the end of a huge file, and things put in its place.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/unicode_text.h"
#include "platform/linux/glib/posix_progress_files.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

class ProgressFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
    }
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  testing::TempFolder folder_{"quillory-progress-test"};
  const fs::path root_ = folder_.path();
  std::vector<std::pair<std::string, std::string>> saved_;
  PosixProgressFiles files_;
};

TEST_F(ProgressFilesTest, CreatesAFreshPrivateEmptyFileNamedForThisProcess) {
  fs::create_directories(root_ / "run");
  ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  std::set<fs::path> made;
  for (int i = 0; i < 20; ++i) {
    const fs::path file = files_.create();
    EXPECT_TRUE(made.insert(file).second) << "a name was used twice: " << file;
    EXPECT_EQ(file.parent_path(), root_ / "run");
    const std::string prefix = "quillory-progress-" + std::to_string(::getpid()) + "-";
    const std::string name = file.filename().string();
    ASSERT_TRUE(name.starts_with(prefix)) << name;
    ASSERT_EQ(name.size(), prefix.size() + 8 + 4) << name;
    EXPECT_EQ(name.substr(prefix.size() + 8), ".txt");
    for (char c : name.substr(prefix.size(), 8)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << name;
    struct stat st = {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // No runtime folder: $TMPDIR, even before it exists (the creation then fails, the path still comes).
  ::setenv("XDG_RUNTIME_DIR", (root_ / "missing").c_str(), 1);
  EXPECT_EQ(files_.create().parent_path(), root_ / "tmp");
  fs::create_directories(root_ / "tmp");
  const fs::path inTmp = files_.create();
  EXPECT_EQ(inTmp.parent_path(), root_ / "tmp");
  EXPECT_TRUE(fs::exists(inTmp));
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
  const fs::path inSlashTmp = files_.create();
  EXPECT_EQ(inSlashTmp.parent_path(), fs::path("/tmp"));
  files_.remove(inSlashTmp);
  EXPECT_FALSE(fs::exists(inSlashTmp));
  files_.remove(inSlashTmp);  // already gone: ignored
}

TEST_F(ProgressFilesTest, AHugeFileIsReadFromItsLastCharacterBoundaryWithinTheCap) {
  // A megabyte of three-byte characters whose last 64 KiB begin inside one, then a report.
  std::string text;
  for (int i = 0; i < 350000; ++i) text += "\u2713";
  text += "\nserver|Starting Quillory\n";
  // UTF-8 continuation bytes have the form 10xxxxxx. The text has 350000 * 3 + 26 = 1050026 bytes,
  // so a 65536-byte tail starts at offset 984490, the second byte of a character. Changing the
  // report's length can move that start onto a boundary, and this assertion then stops the test.
  ASSERT_EQ(static_cast<unsigned char>(text[text.size() - PosixProgressFiles::readCap]) & 0xC0, 0x80);
  const fs::path file = root_ / "big.txt";
  write(file, text);
  const auto tail = files_.readTail(file);
  ASSERT_TRUE(tail);
  EXPECT_LE(tail->size(), std::size_t(PosixProgressFiles::readCap));
  // At most two bytes may be dropped to reach the next boundary. Here exactly two are, leaving
  // 65534.
  EXPECT_GT(tail->size(), std::size_t(PosixProgressFiles::readCap) - 3);
  EXPECT_TRUE(text::isValidUtf8(*tail));
  EXPECT_TRUE(tail->ends_with("\nserver|Starting Quillory\n"));

  write(file, "env|small\n");
  EXPECT_EQ(files_.readTail(file), "env|small\n");
  write(file, "");
  // An empty file gives an empty string, which is distinct from the nullopt for something that
  // cannot be read as a file.
  EXPECT_EQ(files_.readTail(file), "");
}

TEST_F(ProgressFilesTest, WhatIsNotARegularFileReadsAsNothingAtOnce) {
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = root_ / "folder";
  fs::create_directories(folder);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(files_.readTail(fifo), std::nullopt);  // no writer: a blocking open would never return
  // A folder can be opened for reading like a file, so a successful open alone does not settle the
  // matter.
  EXPECT_EQ(files_.readTail(folder), std::nullopt);
  EXPECT_EQ(files_.readTail(root_ / "missing.txt"), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A folder the script put at the file's name goes too, and only its own links
// (not what they point to).
TEST_F(ProgressFilesTest, AFolderAtTheFilesNameIsRemovedWhole) {
  const fs::path file = root_ / "quillory-progress-1-BBBBBBBB.txt";
  const fs::path kept = root_ / "kept";
  write(kept, "mine");
  fs::create_directories(file / "deeper");
  write(file / "deeper/progress", "done|x\n");
  fs::create_symlink(kept, file / "link");
  files_.remove(file);
  EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  EXPECT_EQ(quillory::testing::readFile(kept), "mine");
}

// A script whose TERM handler writes its progress file once more on the way
// out, as the bundled one does: the file removed at quit stays removed.
TEST_F(ProgressFilesTest, AtQuitTheFileGoesOnlyAfterTheScriptsGroupHasEnded) {
  const fs::path file = root_ / "quillory-progress-1-AAAAAAAA.txt";
  write(file, "");
  const fs::path ready = root_ / "ready";
  const std::string script =
      "trap 'sleep 0.3; echo \"error|stopped\" >>\"$F\"; exit 1' TERM\n"
      "(trap '' TERM; sleep 0.5; echo late >>\"$F\") &\n"
      "sleep 30 & : >\"$R\"; wait\n";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setpgid(0, 0);
    ::setenv("F", file.c_str(), 1);
    ::setenv("R", ready.c_str(), 1);
    ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 500 && !fs::exists(ready); ++i) ::usleep(10 * 1000);
  ASSERT_TRUE(fs::exists(ready));
  ::kill(-pid, SIGTERM);
  files_.removeAfter(file, pid, pid);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Past the last write either of them would make (0.3 s and 0.5 s after the signal).
  ::usleep(800 * 1000);
  EXPECT_FALSE(fs::exists(file)) << "written again after it was removed";
}

TEST_F(ProgressFilesTest, AtLaunchOnlyTheFilesOfEndedAppsAreRemoved) {
  ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  auto named = [&](pid_t pid, const char* rest) { return root_ / ("quillory-progress-" + std::to_string(pid) + rest); };
  const fs::path stale = named(gone, "-0A1B2C3D.txt"), mine = named(::getpid(), "-0A1B2C3D.txt"),
                 living = named(::getppid(), "-0A1B2C3D.txt"), other = root_ / "quillory-progress-x.txt",
                 link = named(gone, "-FFFFFFFF.txt"), target = root_ / "target";
  for (const fs::path& f : {stale, mine, living, other, target}) write(f, "server|x\n");
  fs::create_symlink(target, link);
  // A script of an ended app put a folder where its progress file was.
  const fs::path folder = named(gone, "-0F0F0F0F.txt");
  fs::create_directories(folder / "inside");
  write(folder / "inside/file", "x");
  files_.removeLeftovers();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(folder));
  for (const fs::path& f : {mine, living, other, target}) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_symlink(link)) << "not a file of ours";
}

}  // namespace
}  // namespace quillory
