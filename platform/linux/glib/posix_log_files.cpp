#include "platform/linux/glib/posix_log_files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <system_error>

namespace quillory {

namespace {

class PosixLogFile final : public LogFile {
 public:
  explicit PosixLogFile(int fd) : fd_(fd) {}
  ~PosixLogFile() override { ::close(fd_); }
  PosixLogFile(const PosixLogFile&) = delete;
  PosixLogFile& operator=(const PosixLogFile&) = delete;

  bool append(std::string_view bytes, std::string& error) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? ::strerror(errno) : "nothing written";
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<LogFile> PosixLogFiles::startFresh(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::filesystem::path previous = file.string() + ".1";
  // The last run's file replaces the one before it in one step; there may be
  // none. Where it cannot be kept, the file is still started afresh.
  ::rename(file.c_str(), previous.c_str());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = ::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixLogFile>(fd);
}

}  // namespace quillory
