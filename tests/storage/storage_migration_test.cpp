// The store layout functions and the migration, on real folders.
#include "core/storage_migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "build_info.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"
#include "tree.h"

namespace fs = std::filesystem;
namespace SM = quillory::StorageMigration;
using quillory::testing::readText;
using quillory::testing::ScopedEnv;
using quillory::testing::snapshot;
using quillory::testing::TempFolder;
using quillory::testing::writeText;

namespace {

const SM::Bytes kWebKitSalt{0xa7, 0xf3, 0xeb, 0xbe, 0x3b, 0xea, 0xd0, 0xe6};
const SM::Bytes kSaltA{1, 2, 3, 4, 5, 6, 7, 8};
// The bytes include a zero, CR, LF, a space and 0xff, so code that handles a salt as a text line
// or a C string would cut or change it.
const SM::Bytes kSaltB{0xf0, 0x00, 0x0d, 0x0a, 0x20, 0xff, 0x3d, 0x2b};
constexpr const char* kBoard = "http://127.0.0.1:5055";
constexpr const char* kApp = QUILLORY_APP_ID;

// Built from the iterator pair, so the length comes from the vector and the zero byte in kSaltB
// does not end the string.
std::string text(const SM::Bytes& b) { return {b.begin(), b.end()}; }

TEST(StoreLayout, EncodedIsUnpaddedBase64urlOfTheSaltedDigest) {
  // The name WebKitGTK itself gave this origin under this salt.
  EXPECT_EQ(SM::encoded("http://127.0.0.1:5091", kWebKitSalt), "9pMpdKBxfg4ObQIEurVZcoJg5UJAIm2CiVhsEkwL57g");
  // SHA-256("abc") (FIPS 180-4 example) in base64url: exercises both substitutions.
  EXPECT_EQ(SM::encoded("abc", {}), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  // The salt follows the text directly: "ab" + salt "c" hashes the same bytes.
  EXPECT_EQ(SM::encoded("ab", {'c'}), SM::encoded("abc", {}));
}

// Five origins under four salts. A trailing slash or another port makes a different origin, and an
// empty origin, an empty salt and a non-ASCII name must still give a well-formed result.
TEST(StoreLayout, EveryNameHas43UrlSafeCharactersAndDependsOnEveryInput) {
  std::set<std::string> names;
  for (const char* origin : {kBoard, "http://127.0.0.1:5055/", "http://127.0.0.1:5056", "", "http://ü.example"}) {
    for (const SM::Bytes& salt : {kSaltA, kSaltB, kWebKitSalt, SM::Bytes{}}) {
      std::string name = SM::encoded(origin, salt);
      // A SHA-256 digest has 256 bits; at 6 bits per character that takes 42.67, so 43 characters
      // once the padding is left off.
      EXPECT_EQ(name.size(), 43u) << origin;
      EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos)
          << name;
      names.insert(name);
    }
  }
  // 5 origins times 4 salts. The set drops duplicates, so a smaller size means that two
  // combinations gave the same name.
  EXPECT_EQ(names.size(), 20u);  // no two inputs share a name
}

TEST(StoreLayout, FoldersAreComposedOnly) {
  fs::path root = "/nonexistent/webkit";
  fs::path store = SM::defaultFolder(root, "org.example.App");
  EXPECT_EQ(store, fs::path("/nonexistent/webkit/org.example.App/storage"));
  std::string h = SM::encoded(kBoard, kSaltA);
  // The same encoded name is used for both levels, the outer and the inner folder.
  EXPECT_EQ(SM::originFolder(store, kBoard, kSaltA), store / h / h);
  // Working out the paths must not create anything on disk.
  EXPECT_FALSE(fs::exists("/nonexistent"));
}

TEST(StoreLayout, OldBundleIDFollowsTheEnvironmentOnEveryCall) {
  struct Case {
    std::optional<std::string> env;
    // Unset and empty both fall back to the default, while other text is taken as it stands, with
    // its spaces untrimmed.
    std::string expected;
  } cases[] = {{std::nullopt, "org.python.python"}, {"", "org.python.python"}, {" odd id ", " odd id "}};
  for (const Case& c : cases) {
    // Lives for one turn of the loop, so the variable is restored before the next case sets it. A
    // value remembered from the first call would fail the third case.
    ScopedEnv env("QUILLORY_WEBKIT_OLD_ID", c.env);
    EXPECT_EQ(SM::oldBundleID(), c.expected);
  }
}

TEST(StoreLayout, OnlyAnEightByteFileIsASalt) {
  TempFolder tree("quillory-storage-test");
  fs::path store = tree.path();
  fs::path file = store / "salt";
  EXPECT_EQ(SM::salt(store), std::nullopt) << "missing";
  // 7 and 9 lie directly on either side of the accepted length, so neither a short read nor a
  // cut-off longer file may pass as a salt.
  for (std::string content : {std::string(""), std::string(7, 'x'), std::string(9, 'x'), std::string(4096, 'x')}) {
    writeText(file, content);
    EXPECT_EQ(SM::salt(store), std::nullopt) << content.size() << " bytes";
  }
  writeText(file, text(kSaltB));
  EXPECT_EQ(SM::salt(store), kSaltB);

  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(SM::salt(store), std::nullopt) << "a folder";
  fs::remove(file);
  // A plain blocking open of a FIFO for reading waits until someone opens it for writing. Nobody
  // does here, so such a read would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(SM::salt(store), std::nullopt) << "a FIFO, without waiting for a writer";
}

// A website-data tree with an old store and helpers to build the others.
class Migration : public ::testing::Test {
 protected:
  fs::path root() const { return tree_.path(); }
  fs::path store(std::string_view id) const { return SM::defaultFolder(root(), id); }
  fs::path board(std::string_view id, const SM::Bytes& salt) const { return SM::originFolder(store(id), kBoard, salt); }
  fs::path oldStore() const { return store("org.python.python"); }
  fs::path oldBoard() const { return board("org.python.python", kSaltA); }

  // Lays out an old store under kSaltA. Another site's storage is there in both variants, so a
  // test can tell "no old store" from "an old store without the board". The files hold short
  // marker words, not databases, because the tests only compare bytes.
  void makeOldStore(bool withBoard = true) {
    writeText(oldStore() / "salt", text(kSaltA));
    writeText(SM::originFolder(oldStore(), "https://lms.example.edu", kSaltA) / "LocalStorage/localstorage.sqlite3",
              "canvas");
    if (withBoard) {
      writeText(oldBoard() / "LocalStorage/localstorage.sqlite3", "prefs");
      writeText(oldBoard() / "LocalStorage/localstorage.sqlite3-wal", "wal");
      writeText(oldBoard() / "origin", "origin-record");
    }
  }
  SM::Result migrate(std::string_view id = kApp) { return SM::migrate(root(), id, kBoard); }
  // The name ends in the pid of the calling process, so it matches a migration run through
  // migrate() in the test itself, not one run in a forked child.
  fs::path copyingFolder(const fs::path& boardFolder) const {
    return boardFolder / ("LocalStorage.copying-" + std::to_string(::getpid()));
  }

  // Unset for the whole test, so the old store is looked up under the default id that oldStore()
  // uses. Without this, a value in the developer's environment would point the migration
  // elsewhere.
  ScopedEnv oldId_{"QUILLORY_WEBKIT_OLD_ID", std::nullopt};
  TempFolder tree_{"quillory-storage-test"};
};

// Walks one tree through its states in order: no old store, an old store without the board, a full
// one, and an already migrated one. Each step relies on what the step before left behind.
TEST_F(Migration, CarriesTheBoardsStorageOverOnceAndLeavesTheOldStoreAlone) {
  EXPECT_EQ(migrate(), SM::Result::skipped("no old store"));
  makeOldStore(false);
  EXPECT_EQ(migrate(), SM::Result::skipped("the old window saved nothing for the board"));
  makeOldStore(true);
  // Taken after the last change to the old store. Snapshots hold modification times, so the final
  // comparison also notices a file rewritten with the same bytes.
  auto before = snapshot(oldStore());

  EXPECT_EQ(migrate(), SM::Result::copied());
  // A store that had no salt takes over the old one, so the board's folder has the same name in
  // both stores.
  EXPECT_EQ(SM::salt(store(kApp)), kSaltA);
  fs::path copy = board(kApp, kSaltA);
  EXPECT_EQ(readText(copy / "LocalStorage/localstorage.sqlite3"), "prefs");
  EXPECT_EQ(readText(copy / "LocalStorage/localstorage.sqlite3-wal"), "wal");
  EXPECT_EQ(readText(copy / "origin"), "origin-record");
  EXPECT_FALSE(fs::exists(copyingFolder(copy)));
  // Only the board's origin came along.
  EXPECT_EQ(std::distance(fs::directory_iterator(store(kApp)), fs::directory_iterator()), 2);

  // The LocalStorage copied by the first run now counts as the app's own, which is what makes the
  // migration happen only once.
  EXPECT_EQ(migrate(), SM::Result::skipped("the app already has its own settings"));
  EXPECT_EQ(snapshot(oldStore()), before);
}

TEST_F(Migration, AnOpenedStoreGetsTheCopyUnderItsOwnSalt) {
  makeOldStore();
  // This store has a salt and an origin record but no LocalStorage, so there is nothing to protect
  // and the copy goes ahead.
  writeText(store("org.example.second") / "salt", text(kSaltB));
  writeText(board("org.example.second", kSaltB) / "origin", "its own record");

  EXPECT_EQ(migrate("org.example.second"), SM::Result::copied());
  EXPECT_EQ(readText(board("org.example.second", kSaltB) / "LocalStorage/localstorage.sqlite3"), "prefs");
  EXPECT_EQ(SM::salt(store("org.example.second")), kSaltB);
  // An origin record that is already there is kept; "origin-record" from the old store must not
  // replace it.
  EXPECT_EQ(readText(board("org.example.second", kSaltB) / "origin"), "its own record");
  EXPECT_FALSE(fs::exists(board("org.example.second", kSaltA)));
}

TEST_F(Migration, TheAppsOwnStorageWinsEvenWhenEmpty) {
  makeOldStore();
  // The presence of the LocalStorage folder decides, not its content. Each case has its own id, so
  // the first leaves nothing in the second one's store.
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty LocalStorage" : "newer database");
    std::string id = empty ? "org.example.empty" : "org.example.third";
    writeText(store(id) / "salt", text(kSaltB));
    if (empty)
      fs::create_directories(board(id, kSaltB) / "LocalStorage");
    else
      writeText(board(id, kSaltB) / "LocalStorage/localstorage.sqlite3", "newer");
    auto before = snapshot(store(id));
    EXPECT_EQ(migrate(id), SM::Result::skipped("the app already has its own settings"));
    EXPECT_EQ(snapshot(store(id)), before);
  }
}

TEST_F(Migration, RunsThatStopEarlyTouchNothing) {
  makeOldStore();
  {
    // With the old id set to the app's own, source and target are one folder, and the run must
    // stop before it writes there.
    ScopedEnv same("QUILLORY_WEBKIT_OLD_ID", kApp);
    writeText(store(kApp) / "salt", text(kSaltB));
    auto before = snapshot(root());
    EXPECT_EQ(migrate(), SM::Result::skipped("same store"));
    EXPECT_EQ(snapshot(root()), before);
    fs::remove_all(root() / kApp);
  }
  // A new store's salt of the wrong length is someone's file: left alone, nothing made.
  for (std::string bad : {std::string(""), std::string(7, 's'), std::string(9, 's')}) {
    writeText(store(kApp) / "salt", bad);
    auto before = snapshot(root());
    EXPECT_EQ(migrate(), SM::Result::skipped("the new store's salt is unreadable")) << bad.size();
    EXPECT_EQ(snapshot(root()), before);
  }
  // An old salt of the wrong length is no old store.
  writeText(oldStore() / "salt", "1234567");
  // Seven bytes are not accepted as a salt, so the old store counts as absent, and no folder may
  // be made for the new id.
  EXPECT_EQ(migrate("org.example.fresh"), SM::Result::skipped("no old store"));
  EXPECT_FALSE(fs::exists(root() / "org.example.fresh"));
}

TEST_F(Migration, AStoreThatCannotStartReportsWhy) {
  makeOldStore();
  // A regular file stands where a folder is needed, so creating anything below it fails with
  // ENOTDIR, whose system message appears in the reason.
  writeText(root() / kApp, "a file where the store's folder must go");
  EXPECT_EQ(migrate(), SM::Result::skipped("could not start the new store (Not a directory)"));
  EXPECT_EQ(readText(root() / kApp), "a file where the store's folder must go");
}

TEST_F(Migration, AFailingCopyLeavesNoPartialStorageAndCanBeRetried) {
  makeOldStore();
  auto oldBefore = snapshot(oldStore());
  // A file where the board's first-level folder must go stops the copy at the start.
  std::string h = SM::encoded(kBoard, kSaltA);
  // This creates the store's folder but no salt, so the run can still start the store and fails
  // only afterwards, at the copy.
  writeText(store(kApp) / h, "in the way");

  EXPECT_EQ(migrate(), SM::Result::skipped("copy failed (Not a directory)"));
  EXPECT_EQ(SM::salt(store(kApp)), kSaltA) << "the started store keeps its salt";
  EXPECT_EQ(readText(store(kApp) / h), "in the way");

  // The next launch finds the salt and tries again.
  fs::remove(store(kApp) / h);
  // The retry works because a store with a salt but no LocalStorage still counts as one without
  // settings of its own.
  EXPECT_EQ(migrate(), SM::Result::copied());
  EXPECT_EQ(readText(board(kApp, kSaltA) / "LocalStorage/localstorage.sqlite3"), "prefs");
  EXPECT_EQ(snapshot(oldStore()), oldBefore);
}

TEST_F(Migration, AnUncopyableEntryAbandonsTheWholeCopy) {
  makeOldStore();
  // A FIFO cannot be copied as a file; whatever was copied before it goes too.
  ASSERT_EQ(::mkfifo((oldBoard() / "LocalStorage/zz-pipe").c_str(), 0600), 0);
  auto oldBefore = snapshot(oldStore());

  SM::Result r = migrate();
  ASSERT_EQ(r.kind, SM::Result::Kind::skipped);
  // Finding the text at position 0 means that the reason starts with it. The part in brackets is
  // left open, as it comes from the failed copy.
  EXPECT_EQ(r.reason.rfind("copy failed (", 0), 0u) << r.reason;
  EXPECT_EQ(r.reason.back(), ')');
  fs::path copy = board(kApp, kSaltA);
  EXPECT_TRUE(fs::is_directory(copy)) << "the origin folder stays";
  EXPECT_TRUE(fs::is_empty(copy)) << "no LocalStorage, no temporary folder, no origin record";
  EXPECT_EQ(snapshot(oldStore()), oldBefore);
}

TEST_F(Migration, ALeftoverTemporaryFolderOfThisPidIsReplaced) {
  makeOldStore();
  fs::path copy = board(kApp, kSaltA);
  // The migration runs in this process and so picks this very name. Copying into the folder as
  // found would carry "stale" into the new LocalStorage.
  writeText(copyingFolder(copy) / "stale", "from a crashed run");
  EXPECT_EQ(migrate(), SM::Result::copied());
  EXPECT_FALSE(fs::exists(copyingFolder(copy)));
  EXPECT_FALSE(fs::exists(copy / "LocalStorage/stale"));
  EXPECT_EQ(readText(copy / "LocalStorage/localstorage.sqlite3"), "prefs");
}

// A run killed mid-copy leaves its temporary names behind; the next run removes
// those of processes that are gone, and leaves a live process's alone.
TEST_F(Migration, LeftoversOfEndedRunsAreRemovedBeforeTheNextOne) {
  makeOldStore();
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  // Until it is reaped, an ended child remains as a zombie and its pid still exists. After this
  // call the pid belongs to no process, unless the system hands it out again.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // The parent process is still running while the test runs, so its pid serves as a live owner.
  const std::string dead = std::to_string(gone), alive = std::to_string(::getppid());
  fs::path copy = board(kApp, kSaltA);
  writeText(copy / ("LocalStorage.copying-" + dead) / "localstorage.sqlite3", "half");
  writeText(copy / ("LocalStorage.copying-" + alive) / "localstorage.sqlite3", "someone else's");
  writeText(store(kApp) / ("salt.writing-" + dead), "1234");
  // The ending is not a number, so it names no process that could have ended, and the file has to
  // stay.
  writeText(store(kApp) / "salt.writing-notapid", "not ours");

  EXPECT_EQ(migrate(), SM::Result::copied());
  EXPECT_FALSE(fs::exists(copy / ("LocalStorage.copying-" + dead)));
  EXPECT_FALSE(fs::exists(store(kApp) / ("salt.writing-" + dead)));
  EXPECT_TRUE(fs::exists(copy / ("LocalStorage.copying-" + alive))) << "a live process's copy was removed";
  EXPECT_TRUE(fs::exists(store(kApp) / "salt.writing-notapid"));
  EXPECT_EQ(readText(copy / "LocalStorage/localstorage.sqlite3"), "prefs");
}

// A full disk is reported as such, not as an input/output error. The store sits
// on a small tmpfs of a mount namespace of the test's own.
TEST_F(Migration, AFullDiskIsReportedAsSuch) {
  const fs::path small = root() / "small";
  const std::string said = quillory::testing::onSmallDisk(small, "80k", [&] {
    const SM::Bytes salt = kSaltA;
    writeText(SM::defaultFolder(small, "org.python.python") / "salt", text(salt));
    const fs::path oldBoard = SM::originFolder(SM::defaultFolder(small, "org.python.python"), kBoard, salt);
    // 48 KiB fits on the 80 KiB disk once, but a second copy would need 96 KiB, so the space runs
    // out during the copy.
    writeText(oldBoard / "LocalStorage/localstorage.sqlite3", std::string(48 * 1024, 'x'));
    SM::Result r = SM::migrate(small, kApp, kBoard);
    const fs::path copy = SM::originFolder(SM::defaultFolder(small, kApp), kBoard, salt);
    std::error_code ec;
    // is_empty returns false on an error too, so the plain reason comes back only if the origin
    // folder exists and holds nothing.
    return r.reason + (fs::is_empty(copy, ec) ? "" : " (debris left)");
  });
  if (said.starts_with("skip: ")) GTEST_SKIP() << said;
  EXPECT_EQ(said, "copy failed (No space left on device)");
}

TEST_F(Migration, TwoProcessesAtOnceCopyOnceAndLeaveNoTemporaryFolder) {
  makeOldStore();
  for (int round = 0; round < 10; ++round) {
    // A fresh id each round, so both children start without a store and compete for every step.
    // Several rounds give different interleavings a chance.
    std::string id = "org.example.race" + std::to_string(round);
    pid_t children[2];
    for (pid_t& child : children) {
      child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child reports through its exit status: 0 copied, 1 lost in an expected way, 2
        // anything else. It leaves with _exit so that it never runs the fixture's destructors,
        // which would remove the folder the other child and the parent still use.
        SM::Result r = SM::migrate(root(), id, kBoard);
        // The later one loses at the salt, at the check or at the move.
        bool lost = r == SM::Result::skipped("could not start the new store (File exists)") ||
                    r == SM::Result::skipped("the app already has its own settings") ||
                    r.reason.starts_with("copy failed (");
        if (!lost && r != SM::Result::copied()) std::fprintf(stderr, "unexpected: %s\n", r.reason.c_str());
        ::_exit(r == SM::Result::copied() ? 0 : lost ? 1 : 2);
      }
    }
    int copied = 0;
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // A child killed by a signal has no exit status to read, so it fails here.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_NE(WEXITSTATUS(status), 2) << "an unexpected reason";
      copied += WEXITSTATUS(status) == 0;
    }
    // Two would mean that one run replaced the other's copy, none that both gave up.
    EXPECT_EQ(copied, 1) << id;
    fs::path copy = board(id, kSaltA);
    EXPECT_EQ(readText(copy / "LocalStorage/localstorage.sqlite3"), "prefs");
    EXPECT_EQ(readText(copy / "LocalStorage/localstorage.sqlite3-wal"), "wal");
    EXPECT_EQ(SM::salt(store(id)), kSaltA);
    // Temporary names can appear at two levels: the salt's in the store folder, the copy's in the
    // board's folder.
    for (const fs::path& folder : {store(id), copy}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find("copying") == std::string::npos && name.find("writing") == std::string::npos) << name;
      }
    }
  }
}

TEST_F(Migration, AMissingOldOriginRecordStillCopies) {
  makeOldStore();
  // The origin record is optional: only LocalStorage decides whether there is something to carry
  // over.
  fs::remove(oldBoard() / "origin");
  EXPECT_EQ(migrate(), SM::Result::copied());
  EXPECT_FALSE(fs::exists(board(kApp, kSaltA) / "origin"));
  EXPECT_EQ(readText(board(kApp, kSaltA) / "LocalStorage/localstorage.sqlite3"), "prefs");
}

TEST_F(Migration, TheNewStoreNeverLinksBackIntoTheOldOne) {
  makeOldStore();
  // The old LocalStorage is a link to a folder elsewhere, holding a link of its own.
  fs::path elsewhere = root() / "elsewhere";
  fs::rename(oldBoard() / "LocalStorage", elsewhere);
  fs::create_directory_symlink(elsewhere, oldBoard() / "LocalStorage");
  fs::create_symlink("localstorage.sqlite3", elsewhere / "alias");
  auto before = snapshot(root() / "elsewhere");

  EXPECT_EQ(migrate(), SM::Result::copied());
  fs::path copied = board(kApp, kSaltA) / "LocalStorage";
  // The outer link is followed, so the new store gets a real folder. Copied as a link, it would
  // have both windows writing to the same files.
  EXPECT_FALSE(fs::is_symlink(copied));
  EXPECT_TRUE(fs::is_directory(copied));
  // The inner link stays a link with its relative target, so in the copy it points to the copied
  // database beside it.
  EXPECT_EQ(fs::read_symlink(copied / "alias"), "localstorage.sqlite3");
  // The write goes through the new store's path; a link left anywhere along it would change the
  // folder elsewhere and show in the snapshot.
  writeText(copied / "localstorage.sqlite3", "written by the new window");
  EXPECT_EQ(snapshot(root() / "elsewhere"), before);
}

}  // namespace
