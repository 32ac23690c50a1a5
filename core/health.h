#pragma once
// The server's health answer and the version comparison.
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct Health {
  bool up = false;
  std::optional<std::string> version;  // only when up
  static Health down() { return {false, std::nullopt}; }
  static Health upWith(std::optional<std::string> v) { return {true, std::move(v)}; }
  friend bool operator==(const Health&, const Health&) = default;
};

// Reads one HTTP reply of /api/health: status 200 is up (with the JSON "version"
// string when there is one), anything else is down.
Health readHealthReply(int httpStatus, std::string_view body);

// True when `version` is a strictly higher dotted version than `newerThan`:
// isVersion(bundled, /*newerThan=*/running).
bool isVersion(std::string_view version, std::string_view newerThan);

}  // namespace quillory
