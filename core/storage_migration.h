#pragma once
// The web-view store's on-disk layout and the copy of the board's local storage
// from the old window's store into the app's own.
//
// Layout of a store (WebKitGTK): <webkitRoot>/<identifier>/storage/ holds the
// 8-byte "salt" and the origin folders H/H (H = encoded(origin, salt)), each
// with "origin" and "LocalStorage/localstorage.sqlite3" (+ journals).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::StorageMigration {

using Bytes = std::vector<std::uint8_t>;

// QUILLORY_WEBKIT_OLD_ID when set and non-empty, else "org.python.python"; read afresh.
std::string oldBundleID();
std::string encoded(std::string_view origin, const Bytes& salt);
std::filesystem::path defaultFolder(const std::filesystem::path& webkitRoot, std::string_view bundleID);
std::filesystem::path originFolder(const std::filesystem::path& defaultFolder, std::string_view origin,
                                   const Bytes& salt);
std::optional<Bytes> salt(const std::filesystem::path& defaultFolder);

struct Result {
  enum class Kind { skipped, copied } kind = Kind::skipped;
  std::string reason;  // only for skipped
  static Result copied() { return {Kind::copied, {}}; }
  static Result skipped(std::string why) { return {Kind::skipped, std::move(why)}; }
  friend bool operator==(const Result&, const Result&) = default;
};

Result migrate(const std::filesystem::path& webkitRoot, std::string_view newBundleID, std::string_view origin);

}  // namespace quillory::StorageMigration
