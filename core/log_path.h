#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// The log file named inside a failure message ("~/" expanded to `home`), or nothing.
std::optional<std::string> logPath(std::string_view message, std::string_view home);

}  // namespace quillory
