#include "core/storage_migration.h"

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

// Copies the contents of the folder `from` into the existing folder `to`.
// Links are copied as links, so nothing outside the old store is followed and
// the new store never points back into the old one.
std::error_code copyFolderContents(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::directory_iterator it(from, ec);
  if (ec) return ec;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    fs::copy(it->path(), to / it->path().filename(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return ec;
  }
  return ec;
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
      if (n <= 0) ec.assign(n < 0 ? errno : EIO, std::generic_category());
      else done += static_cast<std::size_t>(n);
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
  struct stat st {};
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
  if (!existsAt(oldStorage / "localstorage.sqlite3")) return Result::skipped("the old window saved nothing for the board");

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
