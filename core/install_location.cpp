/*
 * Judges from a path, or from the mount flags of its file system, what kind of place a copy sits
 * in; only volumeIsReadOnly asks the system, the others compare text.
 */
#include "core/install_location.h"

#include <sys/statvfs.h>

namespace quillory {

bool isMisplacedInstall(std::string_view path, bool readOnlyVolume) {
  return readOnlyVolume || path.starts_with("/Volumes/") || path.find("/AppTranslocation/") != std::string_view::npos;
}

bool volumeIsReadOnly(const std::filesystem::path& path) {
  struct statvfs st = {};
  if (statvfs(path.c_str(), &st) != 0) return false;
  return (st.f_flag & ST_RDONLY) != 0;
}

std::optional<std::filesystem::path> translocationOriginal(const std::filesystem::path& path) {
  if (path.native().find("/AppTranslocation/") == std::string::npos) return std::nullopt;
  // No translocation service exists on this system, so nothing knows a real location.
  return std::nullopt;
}

bool isSystemPackageLocation(std::string_view path) {
  for (std::string_view root : {"/usr", "/opt", "/app"}) {
    // A slash must follow the root: "/usr" and "/usr/bin" match, "/usrlocal" does not. Testing for
    // equal length first keeps the index in range.
    if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/')) return true;
  }
  return false;
}

}  // namespace quillory
