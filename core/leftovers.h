#pragma once
// Names that carry the pid of the process that made them (a temporary copy, a
// progress file, a download's record): what a process that has ended left.
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace quillory {

// The pid spelled by `digits`: 1 to 9 decimal digits, above 0; nothing otherwise.
std::optional<pid_t> parsePid(std::string_view digits);

// True when no process `pid` exists any more (the kernel says so); a process
// that lives, or one we may not signal, has not ended.
bool processHasEnded(pid_t pid);

}  // namespace quillory
