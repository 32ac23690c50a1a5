#include "platform/linux/glib/key_file_defaults.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace quillory {

namespace {

constexpr const char* group = "defaults";

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// The file as loaded, or why it is not ours to use: nullopt reason means a
// usable (possibly new, empty) key file.
struct Loaded {
  KeyFile keys{g_key_file_new()};
  std::optional<std::string> unusable;
};

Loaded load(const std::filesystem::path& file) {
  Loaded loaded;
  GError* error = nullptr;
  if (g_key_file_load_from_file(loaded.keys.get(), file.c_str(),
                                GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &error)) {
    return loaded;
  }
  const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
  if (!missing) loaded.unusable = error->message;
  g_error_free(error);
  loaded.keys.reset(g_key_file_new());  // whatever was half-read is dropped
  return loaded;
}

// Where a write lands: a symlink's target, so the link stays the user's.
std::filesystem::path writeTarget(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(file, ec)) return file;
  std::filesystem::path target = std::filesystem::read_symlink(file, ec);
  if (ec) return file;
  return target.is_absolute() ? target : file.parent_path() / target;
}

}  // namespace

std::filesystem::path KeyFileDefaults::defaultFile() {
  return std::filesystem::path(g_get_user_config_dir()) / "quillory-desk" / "settings.ini";
}

KeyFileDefaults::KeyFileDefaults(std::filesystem::path file, SystemLog* log) : file_(std::move(file)), log_(log) {}

void KeyFileDefaults::leftAlone(const std::string& why) {
  if (told_ || log_ == nullptr) return;
  told_ = true;
  log_->log("Settings: " + file_.string() + ": " + why + "; using the defaults and leaving the file as it is");
}

template <typename T, typename Get>
T KeyFileDefaults::read(const std::string& key, Get get) {
  Loaded loaded = load(file_);
  if (loaded.unusable) {
    leftAlone(*loaded.unusable);
    return T{};
  }
  GError* error = nullptr;
  T value = get(loaded.keys.get(), group, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return T{};
  }
  return value;
}

template <typename Set>
void KeyFileDefaults::write(Set set) {
  Loaded loaded = load(file_);
  if (loaded.unusable) {
    leftAlone(*loaded.unusable);
    return;
  }
  const std::filesystem::path target = writeTarget(file_);
  int mode = 0666;  // less the umask, as any new file
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    // A file made read-only is a choice, also when root could write it anyway.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0) {
      leftAlone(std::string("not writable (") + std::strerror((st.st_mode & S_IWUSR) == 0 ? EACCES : errno) + ")");
      return;
    }
    mode = int(st.st_mode & 07777);
  }
  set(loaded.keys.get());
  gsize length = 0;
  gchar* data = g_key_file_to_data(loaded.keys.get(), &length, nullptr);
  std::string folder = target.parent_path().string();
  if (!folder.empty()) g_mkdir_with_parents(folder.c_str(), 0700);
  // Written to a temporary file and renamed over the old one: never half a file.
  GError* error = nullptr;
  if (!g_file_set_contents_full(target.c_str(), data, gssize(length), G_FILE_SET_CONTENTS_CONSISTENT, mode, &error)) {
    // The old file stands; the change is lost, and the log says why (a full disk reads as such).
    if (log_ != nullptr)
      log_->log("Settings: " + target.string() + ": not saved (" + (error ? error->message : "unknown error") +
                "); the file is left as it was");
    g_clear_error(&error);
  }
  g_free(data);
}

double KeyFileDefaults::doubleForKey(const std::string& key) { return read<double>(key, g_key_file_get_double); }

void KeyFileDefaults::setDouble(const std::string& key, double value) {
  write([&](GKeyFile* k) { g_key_file_set_double(k, group, key.c_str(), value); });
}

int KeyFileDefaults::intForKey(const std::string& key) { return read<int>(key, g_key_file_get_integer); }

void KeyFileDefaults::setInt(const std::string& key, int value) {
  write([&](GKeyFile* k) { g_key_file_set_integer(k, group, key.c_str(), value); });
}

bool KeyFileDefaults::boolForKey(const std::string& key) {
  return read<gboolean>(key, g_key_file_get_boolean) != FALSE;
}

void KeyFileDefaults::setBool(const std::string& key, bool value) {
  write([&](GKeyFile* k) { g_key_file_set_boolean(k, group, key.c_str(), value); });
}

}  // namespace quillory
