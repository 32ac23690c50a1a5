/*
 * Runs the storage migration on real files under a temporary root and reports each outcome through
 * the caller's check function. The scenarios share one tree and build on each other in order: no
 * old store, an old store holding only another site's data, a full copy, a repeat, then two more
 * app IDs whose stores already exist. Small helpers write and read the files, and a guard object
 * deletes the tree at the end. The last check needs no files and compares a computed folder name
 * with a recorded one.
 */
#include "selftest/storage_checks.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "build_info.h"

namespace fs = std::filesystem;
namespace SM = quillory::StorageMigration;

namespace quillory {

// A function-local static is built on the first call, so the returned reference stays valid and
// doesn't depend on the initialization order of other globals.
const SM::Bytes& StorageVector::salt() {
  static const SM::Bytes bytes{0xa7, 0xf3, 0xeb, 0xbe, 0x3b, 0xea, 0xd0, 0xe6};
  return bytes;
}

namespace {

const SM::Bytes kSaltA{0x51, 0x75, 0x69, 0x6c, 0x6c, 0x6f, 0x72, 0x41};
// Differs from kSaltA so that a copy between stores has to change the folder name; with equal
// salts that mistake would go unseen.
const SM::Bytes kSaltB{0x9e, 0x02, 0x3d, 0xc4, 0x7f, 0x10, 0xab, 0x5b};
constexpr std::string_view kOrigin = "http://127.0.0.1:5055";
constexpr std::string_view kOutsideOrigin = "https://lms.example.edu";
constexpr std::string_view kAppID = QUILLORY_APP_ID;
constexpr std::string_view kSecondID = "com.quillory.selftest.second";
constexpr std::string_view kThirdID = "com.quillory.selftest.third";

// A fresh, unguessable root for this run, so that two runs never meet.
fs::path freshRoot() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  gchar* uuid = g_uuid_string_random();
  std::string name = "quillory-selftest-" + std::to_string(::getpid()) + "-" + std::string(uuid, 6);
  g_free(uuid);
  return tmp / name;
}

// Preparation steps ignore their errors: a later check then fails and says so.
void writeBytes(const fs::path& file, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Truncates, so writing a path again replaces its content instead of adding to it.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
void writeBytes(const fs::path& file, const SM::Bytes& bytes) {
  writeBytes(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> readBytes(const fs::path& file) {
  std::error_code ec;
  // A missing file gives nullopt while an empty one gives an empty string, so the two can't be
  // confused in a comparison.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The file as UTF-8 text, invalid sequences replaced by U+FFFD.
std::optional<std::string> read(const fs::path& file) {
  std::optional<std::string> bytes = readBytes(file);
  if (!bytes) return std::nullopt;
  gchar* valid = g_utf8_make_valid(bytes->data(), static_cast<gssize>(bytes->size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

bool holds(const fs::path& file, std::string_view expected) {
  std::optional<std::string> text = read(file);
  return text && *text == expected;
}

// Compares raw bytes, because a salt needn't be UTF-8: kSaltB begins with 0x9e, a lone
// continuation byte that read() would turn into U+FFFD.
bool holdsBytes(const fs::path& file, const SM::Bytes& expected) {
  std::optional<std::string> bytes = readBytes(file);
  return bytes && SM::Bytes(bytes->begin(), bytes->end()) == expected;
}

struct RemoveOnExit {
  fs::path root;
  // Also runs if a check throws; the error code keeps remove_all from throwing out of the
  // destructor.
  ~RemoveOnExit() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

void storageChecks(const Check& check) {
  using SM::Result;
  // Declared before anything is written, so the tree goes however the function is left.
  const RemoveOnExit tree{freshRoot()};
  const fs::path& root = tree.root;
  const fs::path oldStore = SM::defaultFolder(root, SM::oldBundleID());
  const fs::path appStore = SM::defaultFolder(root, kAppID);
  const fs::path secondStore = SM::defaultFolder(root, kSecondID);
  const fs::path thirdStore = SM::defaultFolder(root, kThirdID);
  auto board = [](const fs::path& store, const SM::Bytes& salt) { return SM::originFolder(store, kOrigin, salt); };
  auto migrate = [&](std::string_view id) { return SM::migrate(root, id, kOrigin); };
  const Result ownSettings = Result::skipped("the app already has its own settings");

  check(migrate(kAppID) == Result::skipped("no old store"), "no old window, nothing to copy");

  writeBytes(oldStore / "salt", kSaltA);
  // The old store now exists but holds only a foreign origin, so the expected reason changes from
  // "no old store" to nothing saved for the board.
  writeBytes(SM::originFolder(oldStore, kOutsideOrigin, kSaltA) / "LocalStorage" / "localstorage.sqlite3", "canvas");
  check(migrate(kAppID) == Result::skipped("the old window saved nothing for the board"),
        "another site's storage is never copied");

  const fs::path oldBoard = board(oldStore, kSaltA);
  writeBytes(oldBoard / "LocalStorage" / "localstorage.sqlite3", "prefs");
  writeBytes(oldBoard / "LocalStorage" / "localstorage.sqlite3-wal", "wal");
  writeBytes(oldBoard / "origin", "origin-record");
  check(migrate(kAppID) == Result::copied(), "the board's saved settings are copied into a new store");
  check(holdsBytes(appStore / "salt", kSaltA), "a new store takes the old salt");
  const fs::path appBoard = board(appStore, kSaltA);
  check(holds(appBoard / "LocalStorage" / "localstorage.sqlite3", "prefs") &&
            holds(appBoard / "LocalStorage" / "localstorage.sqlite3-wal", "wal"),
        "the database and its journal are both copied");
  check(holds(appBoard / "origin", "origin-record"), "the origin record comes too");
  check(holds(oldBoard / "LocalStorage" / "localstorage.sqlite3", "prefs"), "the old store is left exactly as it was");
  // Relies on the copy made above: the board's folder in appStore is now filled, which counts as
  // the app's own settings.
  check(migrate(kAppID) == ownSettings, "a second launch copies nothing");

  // Only a salt is written here, so the store exists without any board data.
  writeBytes(secondStore / "salt", kSaltB);
  check(migrate(kSecondID) == Result::copied(), "an opened store with nothing for the board gets the copy");
  // The source folder was named with kSaltA, yet the copy must be found under the name made with
  // kSaltB.
  check(holds(board(secondStore, kSaltB) / "LocalStorage" / "localstorage.sqlite3", "prefs"),
        "…under its own salt's folder name");
  check(holdsBytes(secondStore / "salt", kSaltB), "its salt is never replaced");

  writeBytes(thirdStore / "salt", kSaltB);
  const fs::path thirdDatabase = board(thirdStore, kSaltB) / "LocalStorage" / "localstorage.sqlite3";
  // Differs from the old store's "prefs", so an overwrite would show.
  writeBytes(thirdDatabase, "newer");
  check(migrate(kThirdID) == ownSettings, "the app's own settings win");
  check(holds(thirdDatabase, "newer"), "…and are untouched");

  // The checks above find their folders through originFolder() itself; this one compares with a
  // fixed answer, for port 5091 rather than kOrigin's 5055.
  check(SM::encoded("http://127.0.0.1:5091", StorageVector::salt()) == StorageVector::folder,
        "the folder name matches the one WebKit itself wrote");
}

}  // namespace quillory
