#include "core/storage_migration.h"

#include "core/leftovers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace quillory::StorageMigration {

namespace {

constexpr std::size_t kSaltSize = 8;

// True for anything at the path, a dangling symlink included: the checks
// below guard names that must not be taken, and a link takes a name too.
bool existsAt(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::error_code lastError() { return {errno, std::generic_category()}; }

// Copies one regular file with read/write, so that a failure keeps the
// system's own reason (the standard library's copy reports a full disk as an
// input/output error).
std::error_code copyFile(const fs::path& from, const fs::path& to) {
  Fd in{::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (in.fd < 0) return lastError();
  struct stat st = {};
  if (::fstat(in.fd, &st) != 0) return lastError();
  if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
  Fd out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, st.st_mode & 0777)};
  if (out.fd < 0) return lastError();
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return lastError();
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.fd, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? lastError() : std::make_error_code(std::errc::no_space_on_device);
      done += w;
    }
  }
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return lastError();  // a delayed write error (a full disk over NFS)
  return {};
}

// Copies the contents of the folder `from` into the existing folder `to`.
// Links are copied as links, so nothing outside the old store is followed and
// the new store never points back into the old one.
std::error_code copyFolderContents(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return ec;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path source = it->path(), target = to / source.filename();
    const fs::file_status st = fs::symlink_status(source, ec);
    if (ec) return ec;
    if (fs::is_symlink(st)) {
      fs::copy_symlink(source, target, ec);
    } else if (fs::is_directory(st)) {
      if (::mkdir(target.c_str(), 0700) != 0) return lastError();
      ec = copyFolderContents(source, target);
    } else {
      ec = copyFile(source, target);
    }
    if (ec) return ec;
  }
  return ec;
}

// Removes what an interrupted earlier run left under `folder`: names that
// start with `prefix` and end in the pid of a process that is gone.
void removeLeftovers(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const auto pid = parsePid(std::string_view(name).substr(prefix.size()));
    if (!pid || *pid == ::getpid() || !processHasEnded(*pid)) continue;  // ours, or alive
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// Moves a file or folder into place without ever replacing what is already
// there (plain rename replaces a file, or an empty folder).
std::error_code moveNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return {err, std::generic_category()};
  // A file system without RENAME_NOREPLACE: the best this can do.
  if (existsAt(to)) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

// Puts a file with `bytes` at `file`, never replacing one that is already
// there. The bytes go to a file of our own first and are then moved into place
// in one step, so nobody ever sees a half-written file under the real name.
std::error_code publishNewFile(const fs::path& file, const Bytes& bytes) {
  fs::path part = file;
  part += ".writing-" + std::to_string(::getpid());
  ::unlink(part.c_str());  // a leftover of an earlier process with our pid
  std::error_code ec;
  {
    Fd out{::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644)};
    if (out.fd < 0) return {errno, std::generic_category()};
    std::size_t done = 0;
    while (!ec && done < bytes.size()) {
      ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ec.assign(n < 0 ? errno : EIO, std::generic_category());
      else
        done += static_cast<std::size_t>(n);
    }
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && !ec) ec.assign(errno, std::generic_category());
  }
  if (!ec) ec = moveNoReplace(part, file);
  if (ec) ::unlink(part.c_str());
  return ec;
}

}  // namespace

std::string oldBundleID() {
  const char* value = std::getenv("QUILLORY_WEBKIT_OLD_ID");
  if (value != nullptr && *value != '\0') return value;
  return "org.python.python";
}

std::string encoded(std::string_view origin, const Bytes& salt) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx.get(), origin.data(), origin.size()) == 1 &&
            EVP_DigestUpdate(ctx.get(), salt.data(), salt.size()) == 1 &&
            EVP_DigestFinal_ex(ctx.get(), digest, &digestSize) == 1 && digestSize == 32;
  if (!ok) std::abort();  // libcrypto without SHA-256 is a broken installation

  unsigned char base64[4 * ((32 + 2) / 3) + 1];
  int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digestSize));
  std::string name;
  name.reserve(43);
  for (int i = 0; i < length; ++i) {
    char c = static_cast<char>(base64[i]);
    if (c == '+') c = '-';
    if (c == '/') c = '_';
    if (c != '=') name.push_back(c);
  }
  return name;
}

fs::path defaultFolder(const fs::path& webkitRoot, std::string_view bundleID) {
  return webkitRoot / fs::path(bundleID) / "storage";
}

fs::path originFolder(const fs::path& defaultFolder, std::string_view origin, const Bytes& salt) {
  std::string h = encoded(origin, salt);
  return defaultFolder / h / h;
}

std::optional<Bytes> salt(const fs::path& defaultFolder) {
  fs::path file = defaultFolder / "salt";
  // Non-blocking so that a FIFO in its place cannot hang the launch.
  Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (in.fd < 0) return std::nullopt;
  struct stat st = {};
  if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One byte more than a salt tells a longer file apart without reading it all.
  Bytes bytes(kSaltSize + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(in.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != kSaltSize) return std::nullopt;
  bytes.resize(kSaltSize);
  return bytes;
}

Result migrate(const fs::path& webkitRoot, std::string_view newBundleID, std::string_view origin) {
  const std::string oldID = oldBundleID();
  const fs::path oldDefault = defaultFolder(webkitRoot, oldID);
  const fs::path newDefault = defaultFolder(webkitRoot, newBundleID);

  if (newBundleID == oldID) return Result::skipped("same store");

  std::optional<Bytes> oldSalt = salt(oldDefault);
  if (!oldSalt) return Result::skipped("no old store");

  const fs::path oldOrigin = originFolder(oldDefault, origin, *oldSalt);
  const fs::path oldStorage = oldOrigin / "LocalStorage";
  if (!existsAt(oldStorage / "localstorage.sqlite3"))
    return Result::skipped("the old window saved nothing for the board");

  removeLeftovers(newDefault, "salt.writing-");
  std::optional<Bytes> newSalt = salt(newDefault);
  if (!newSalt && existsAt(newDefault / "salt")) {
    // Another process may have put it there just now (whole, never half).
    newSalt = salt(newDefault);
    if (!newSalt) return Result::skipped("the new store's salt is unreadable");
  }
  if (!newSalt) {
    std::error_code ec;
    fs::create_directories(newDefault, ec);
    if (!ec) ec = publishNewFile(newDefault / "salt", *oldSalt);
    if (ec) return Result::skipped("could not start the new store (" + ec.message() + ")");
    newSalt = oldSalt;
  }

  const fs::path newOrigin = originFolder(newDefault, origin, *newSalt);
  const fs::path newStorage = newOrigin / "LocalStorage";
  if (existsAt(newStorage)) return Result::skipped("the app already has its own settings");

  removeLeftovers(newOrigin, "LocalStorage.copying-");
  const fs::path copying = newOrigin / ("LocalStorage.copying-" + std::to_string(::getpid()));
  std::error_code ec, ignored;
  fs::create_directories(copying, ec);
  if (!ec) {
    fs::remove_all(copying, ignored);  // clears a leftover of an earlier process with our pid
    if (fs::create_directory(copying, ec); !ec) ec = copyFolderContents(oldStorage, copying);
    if (!ec) ec = moveNoReplace(copying, newStorage);
  }
  if (ec) {
    fs::remove_all(copying, ignored);
    return Result::skipped("copy failed (" + ec.message() + ")");
  }

  if (!existsAt(newOrigin / "origin")) fs::copy_file(oldOrigin / "origin", newOrigin / "origin", ignored);
  return Result::copied();
}

}  // namespace quillory::StorageMigration
