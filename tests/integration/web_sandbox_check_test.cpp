// The web view's sandbox check on real folders and, as root, in a real chroot.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/glib/web_sandbox_check.h"
#include "tests/support/emulation.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using Outcome = WebSandboxCheck::Outcome;

// Checks the web view's folder rules on throwaway trees and its namespace rule on the running
// kernel. The table-driven test lets each FolderCase arrange a tree, calls checkSandboxFolders and
// compares the outcome and the path it names. The tests after it go through LinuxWebSandbox, which
// takes its folder list from a callback, and set check(), which makes missing folders, against
// look(), which must not. The last test forks before it changes root, so the chroot and its mounts
// end with the child.
class SandboxFolders : public ::testing::Test {
 protected:
  void file(const fs::path& p) { std::ofstream(p) << "x"; }
  testing::TempFolder folder_{"quillory-sandbox"};
  // Initialised from folder_, so it must stay declared after it: members are built in declaration
  // order.
  const fs::path root = folder_.path();
};

// One row of the table. A null path marks a row that must succeed, and the test body branches on
// that rather than on outcome.
struct FolderCase {
  const char* name;
  void (*arrange)(const fs::path& root);  // makes what lies there
  std::vector<const char*> made;          // below root: the web view's own folders
  std::vector<const char*> reached;       // below root: the user's folders, which may be missing
  Outcome outcome;
  // Compared with the answer's path and also looked for in the first line of its details.
  const char* path;  // below root: what the answer names; null when ok
};

class SandboxFolderCases : public SandboxFolders, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(SandboxFolderCases, MadeOrNamed) {
  const auto& c = GetParam();
  // The tree has to be arranged before the check runs, because the check itself creates folders
  // below the same root.
  c.arrange(root);
  std::vector<fs::path> made, reached;
  for (const char* f : c.made) made.push_back(root / f);
  for (const char* f : c.reached) reached.push_back(root / f);
  const WebSandboxCheck check = checkSandboxFolders(made, reached);
  EXPECT_EQ(check.outcome, c.outcome);
  if (c.path == nullptr) {
    for (const fs::path& f : made) EXPECT_TRUE(fs::is_directory(f)) << f;
    EXPECT_TRUE(check.details.empty());
  } else {
    EXPECT_EQ(check.path, (root / c.path).string());
    ASSERT_FALSE(check.details.empty());
    EXPECT_NE(check.details.front().find((root / c.path).string()), std::string::npos) << check.details.front();
  }
  // The user's folders are only looked at, never made.
  EXPECT_FALSE(fs::exists(root / "config" / "missing"));
}

void nothing(const fs::path&) {}
void cacheIsAFile(const fs::path& r) { std::ofstream(r / "cache") << "x"; }
void storeIsAFile(const fs::path& r) {
  fs::create_directories(r / "data");
  std::ofstream(r / "data" / "com.quillory.Desk") << "x";
}
// Makes one good link and one dangling one: data leads to the real folder, while cache points at a
// name that does not exist. The two link rows share this tree and differ only in whether cache is
// asked for.
void linkedFolders(const fs::path& r) {
  fs::create_directories(r / "real");
  fs::create_directory_symlink(r / "real", r / "data");
  fs::create_symlink(r / "nowhere", r / "cache");
}
void configIsAFile(const fs::path& r) { std::ofstream(r / "config") << "x"; }

// A failing row names the component that blocks the way, not the folder asked for: with a file at
// cache, asking for cache/com.quillory.Desk must answer "cache". In UsersFolderIsAFile, home is
// missing and passes, so the answer has to come from the second entry, config.
INSTANTIATE_TEST_SUITE_P(
    Folders, SandboxFolderCases,
    ::testing::Values(
        FolderCase{"MissingOnesAreMade",
                   nothing,
                   {"data/com.quillory.Desk", "cache/a/b/com.quillory.Desk"},
                   {},
                   Outcome::ok,
                   nullptr},
        FolderCase{"FileOnTheWay",
                   cacheIsAFile,
                   {"data/com.quillory.Desk", "cache/com.quillory.Desk"},
                   {},
                   Outcome::notAFolder,
                   "cache"},
        FolderCase{"FileInPlaceOfTheFolder",
                   storeIsAFile,
                   {"data/com.quillory.Desk"},
                   {},
                   Outcome::notAFolder,
                   "data/com.quillory.Desk"},
        FolderCase{"LinkToAFolderIsAFolder", linkedFolders, {"data/com.quillory.Desk"}, {}, Outcome::ok, nullptr},
        FolderCase{"LinkToNothing",
                   linkedFolders,
                   {"data/com.quillory.Desk", "cache/com.quillory.Desk"},
                   {},
                   Outcome::folderUnusable,
                   "cache"},
        FolderCase{"UsersFolderMissing", nothing, {"data/d"}, {"config/missing"}, Outcome::ok, nullptr},
        FolderCase{"UsersFolderIsAFile", configIsAFile, {"data/d"}, {"home", "config"}, Outcome::notAFolder, "config"},
        FolderCase{
            "UsersFolderUnderAFile", configIsAFile, {"data/d"}, {"config/missing"}, Outcome::notAFolder, "config"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the innermost folder's mode is looked at. The mask 0777 drops the file type bits that stat
// puts in the same field, leaving owner read, write and search.
TEST_F(SandboxFolders, MadeFoldersAreTheUsersAlone) {
  ASSERT_EQ(checkSandboxFolders({root / "a" / "b"}).outcome, Outcome::ok);
  struct stat st = {};
  ASSERT_EQ(::stat((root / "a" / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The report's look: the same answers, nothing made.
TEST_F(SandboxFolders, ALookMakesNothing) {
  // The callback builds its paths from the fixture's root, so the sandbox must not outlive the
  // test. Neither d exists yet, and a look still answers ok because both could be made.
  LinuxWebSandbox sandbox([this] { return std::vector<fs::path>{root / "data" / "d", root / "locked" / "d"}; });
  fs::create_directories(root / "locked");
  EXPECT_EQ(sandbox.look().outcome, Outcome::ok);
  EXPECT_FALSE(fs::exists(root / "data"));
  EXPECT_FALSE(fs::exists(root / "locked" / "d"));
  // Root passes permission checks whatever the mode bits say, so the locked folder would refuse it
  // nothing.
  if (::geteuid() != 0) {
    // Read and search without write: the folder can be entered, but d cannot be made in it.
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const WebSandboxCheck check = sandbox.look();
    EXPECT_EQ(check.outcome, Outcome::folderUnusable);
    EXPECT_EQ(check.path, (root / "locked" / "d").string());
    fs::permissions(root / "locked", fs::perms::owner_all);
  }
  // With locked writable again, the file now at data is the only thing left that can spoil the
  // answer.
  file(root / "data");
  EXPECT_EQ(sandbox.look().outcome, Outcome::notAFolder);
}

TEST_F(SandboxFolders, ThePortChecksTheFoldersItIsGiven) {
  LinuxWebSandbox sandbox([this] { return std::vector<fs::path>{root / "data", root / "cache"}; });
  EXPECT_EQ(sandbox.check().outcome, Outcome::ok);
  EXPECT_TRUE(fs::is_directory(root / "cache"));
  // The check has just made this folder. It must go first, since opening an output file on a
  // folder's name fails and would leave the folder standing.
  fs::remove(root / "cache");
  file(root / "cache");
  const WebSandboxCheck check = sandbox.check();
  EXPECT_EQ(check.outcome, Outcome::notAFolder);
  EXPECT_EQ(check.path, (root / "cache").string());
}

// Where user namespaces work, the check says so; in a chroot the kernel refuses
// them to everyone, root included, and the check names the refusal.
TEST(UserNamespaces, AllowedHereRefusedInAChroot) {
  if (underQemuUser())
    GTEST_SKIP() << "under qemu-user: clone() with namespace flags fails with EINVAL, whatever the chroot";
  // The unshare tool gives an answer independent of the code under test. The expected outcome
  // follows it, so the test fits machines that allow namespaces and machines that refuse them.
  const bool here = std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
  const WebSandboxCheck outside = checkUserNamespace();
  EXPECT_EQ(outside.outcome, here ? Outcome::ok : Outcome::namespacesRefused);
  if (!here) GTEST_SKIP() << "user namespaces are refused here: no chroot to compare with";
  if (::geteuid() != 0) GTEST_SKIP() << "a chroot needs root";

  char tmpl[] = "/tmp/quillory-chroot-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  // The chroot is made in a child because a process cannot simply undo it, and later tests need
  // the real root. The child reports through its exit status: 0 for the expected refusal, 1 for
  // any other answer, 77 when the chroot could not be set up. It leaves by _exit, so the parent's
  // buffers and exit handlers are not run a second time.
  const pid_t child = ::fork();
  if (child == 0) {
    // A chroot onto the whole tree, in a mount namespace of its own.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("/", tmpl, nullptr, MS_BIND | MS_REC, nullptr) != 0 || ::chroot(tmpl) != 0 || ::chdir("/") != 0)
      ::_exit(77);
    // A gtest expectation failing here would be recorded only in the child's memory, so the result
    // is folded into one bool.
    const WebSandboxCheck inside = checkUserNamespace();
    // Nothing here refuses them but the chroot (they were allowed outside): the log says so.
    const bool named = inside.outcome == Outcome::namespacesRefused && !inside.details.empty() &&
                       inside.details.front().find("clone(CLONE_NEWUSER | CLONE_NEWNS): ") != std::string::npos &&
                       inside.details.back().starts_with("likely cause: a chroot");
    ::_exit(named ? 0 : 1);
  }
  int status = 0;
  // The bind mount exists only in the child's private mount namespace. Once the child is reaped,
  // the parent sees an empty folder at tmpl and can remove it with rmdir.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::rmdir(tmpl);
  ASSERT_TRUE(WIFEXITED(status));
  // 77 says that the set-up failed, which tells nothing about the check, so it must not count as a
  // failure.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no chroot could be made";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillory
