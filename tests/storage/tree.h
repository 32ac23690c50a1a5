#pragma once
// Small helpers for tests that work on real folder trees.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::testing {

// Writes text (no line end added), creating the parent folders; replaces a file.
void writeText(const std::filesystem::path& file, std::string_view text);
std::optional<std::string> readText(const std::filesystem::path& file);

// Everything below `root`: each entry's kind, permissions, modification time,
// and a file's bytes or a link's target. Equal snapshots mean an untouched tree.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace quillory::testing
