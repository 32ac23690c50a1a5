#include "platform/linux/glib/posix_progress_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace quillory {

namespace {

fs::path temporaryFolder() {
  std::error_code ec;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run, ec)) return run;
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) return tmp;
  return "/tmp";
}

// A version-4 UUID in upper case, from the kernel's random source.
std::string freshUUID() {
  std::array<unsigned char, 16> b{};
  bool filled = false;
  if (int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC); fd >= 0) {
    filled = ::read(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    ::close(fd);
  }
  if (!filled) {
    // Uniqueness, not secrecy: the file is created exclusively anyway.
    for (auto& c : b) c = static_cast<unsigned char>(std::rand());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace

fs::path PosixProgressFiles::create() {
  const fs::path folder = temporaryFolder();
  fs::path path;
  // A name already taken (a file or a planted link) is never reused.
  for (int attempt = 0; attempt < 8; ++attempt) {
    path = folder / ("quillory-progress-" + std::to_string(::getpid()) + "-" + freshUUID().substr(0, 8) + ".txt");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST) break;
  }
  return path;
}

std::optional<std::string> PosixProgressFiles::readTail(const fs::path& file) {
  // Non-blocking, so a FIFO put in its place cannot stall the app.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  const off_t start = std::max<off_t>(0, st.st_size - readCap);
  std::string data;
  data.resize(static_cast<size_t>(std::min<off_t>(st.st_size, readCap)));
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::pread(fd, data.data() + got, data.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  // A tail cut inside a character starts with its continuation bytes: drop them.
  if (start > 0) {
    size_t skip = 0;
    while (skip < 3 && skip < data.size() && (static_cast<unsigned char>(data[skip]) & 0xC0) == 0x80) ++skip;
    data.erase(0, skip);
  }
  return data;
}

void PosixProgressFiles::remove(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace quillory
