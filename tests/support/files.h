#pragma once
// A whole file in and out, byte for byte: what tests compare and plant.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillory::testing {

// Empty when the file cannot be read.
inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace quillory::testing
