/*
 * Builds small file trees for tests, reads them back and turns a whole tree into a map that can be
 * compared with ==. A test takes one snapshot before a call and one after it. ScopedEnv changes
 * the environment, which the whole process shares, so nested scopes must end in reverse order.
 */
#include "tree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace quillory::testing {

void writeText(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::optional<std::string> readText(const fs::path& file) {
  std::error_code ec;
  // Keeps folders and FIFOs away from the open below, which could wait forever on a FIFO.
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st = {};
    ::lstat(p.c_str(), &st);
    std::ostringstream entry;
    // The mode is printed in octal with its type bits, so a regular file with permissions 0644
    // starts with 100644.
    entry << std::oct << st.st_mode << std::dec << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ';
    if (S_ISLNK(st.st_mode))
      entry << "-> " << fs::read_symlink(p, ec).string();
    else if (S_ISREG(st.st_mode))
      entry << readText(p).value_or("<unreadable>");
    out[fs::relative(p, root).string()] = entry.str();
  }
  return out;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // Copied before the change, because setenv may invalidate the pointer from getenv. An unset
  // variable leaves saved_ empty, so the destructor can tell it from an empty value.
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace quillory::testing
