/*
 * Turns pid digits into a number and asks the kernel whether that process is gone.
 */
#include "core/leftovers.h"

#include <signal.h>

#include <cerrno>

namespace quillory {

std::optional<pid_t> parsePid(std::string_view digits) {
  // Nine digits give at most 999999999, which fits a 32-bit pid_t without overflow.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  pid_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return pid;
}

bool processHasEnded(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace quillory
