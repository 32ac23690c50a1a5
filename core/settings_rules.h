#pragma once
// Pure rules behind the environment overrides and paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

inline constexpr std::int64_t kDefaultPort = 5055;

// QUILLORY_SHELL_PORT: optional sign, ASCII digits only, fits int64, 1024...65535; else 5055.
std::int64_t portFromSetting(std::optional<std::string_view> value);
// QUILLORY_SHELL_STALL_SECONDS: strtod in the POSIX locale, whole value, >= 1; else nothing.
std::optional<double> stallOverrideFromSetting(std::optional<std::string_view> value);
// "~" alone or "~/..." becomes the home folder or a path below it; others unchanged.
std::string expandTilde(std::string_view path, std::string_view home);
// Trims white space and line breaks at both ends (the VERSION file's rule).
std::string trimmedVersionText(std::string_view text);
// The current user's home folder from the password database (not $HOME), else $HOME.
std::string userHomeFolder();

}  // namespace quillory
