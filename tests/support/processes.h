#pragma once
// Looking at processes a test started, through /proc.
#include <sys/types.h>

#include <fstream>
#include <string>

namespace quillory::testing {

// Alive means present and not a zombie (a reparented zombie may never be reaped
// in a container whose init does not wait).
inline bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

}  // namespace quillory::testing
