#pragma once
// Where the running copy lives, and whether it may set itself up from there.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillory {

bool isMisplacedInstall(std::string_view path, bool readOnlyVolume);
// statvfs reports the file system read-only; a failing call answers false.
bool volumeIsReadOnly(const std::filesystem::path& path);
// The real location of a translocated copy. Linux has no such service, so this
// always answers nothing and the launch never asks; the self-test still runs
// the path test a macOS front end would rely on.
std::optional<std::filesystem::path> translocationOriginal(const std::filesystem::path& path);
// /usr, /opt and /app hold system packages, read-only by design yet installed.
bool isSystemPackageLocation(std::string_view path);

}  // namespace quillory
