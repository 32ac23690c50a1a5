#pragma once
// The server's health answer and the version comparison.
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct Health {
  bool up = false;
  std::optional<std::string> version;  // only when up
  int status = 0;                      // the reply's HTTP status; 0 when no reply came
  static Health down(int status = 0) { return {false, std::nullopt, status}; }
  static Health upWith(std::optional<std::string> v) { return {true, std::move(v), 200}; }
  friend bool operator==(const Health&, const Health&) = default;
};

// Reads one HTTP reply of /api/health: status 200 is up (with the JSON "version"
// string when there is one), anything else is down. The status is kept either way.
Health readHealthReply(int httpStatus, std::string_view body);

// True when `version` is a strictly higher dotted version than `newerThan`:
// isVersion(bundled, /*newerThan=*/running).
bool isVersion(std::string_view version, std::string_view newerThan);

}  // namespace quillory
