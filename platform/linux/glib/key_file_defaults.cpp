#include "platform/linux/glib/key_file_defaults.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>

namespace quillory {

namespace {

constexpr const char* group = "defaults";

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFile load(const std::filesystem::path& file) {
  KeyFile keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr)) {
    // Whatever was half-read is dropped: a corrupt file counts as empty.
    keys.reset(g_key_file_new());
  }
  return keys;
}

template <typename T, typename Get>
T read(const std::filesystem::path& file, const std::string& key, Get get) {
  KeyFile keys = load(file);
  GError* error = nullptr;
  T value = get(keys.get(), group, key.c_str(), &error);
  if (error) {
    g_error_free(error);
    return T{};
  }
  return value;
}

template <typename Set>
void write(const std::filesystem::path& file, Set set) {
  KeyFile keys = load(file);
  set(keys.get());
  gsize length = 0;
  gchar* data = g_key_file_to_data(keys.get(), &length, nullptr);
  std::string folder = file.parent_path().string();
  if (!folder.empty()) g_mkdir_with_parents(folder.c_str(), 0700);
  // Written to a temporary file and renamed over the old one: never half a file.
  g_file_set_contents(file.c_str(), data, gssize(length), nullptr);
  g_free(data);
}

}  // namespace

std::filesystem::path KeyFileDefaults::defaultFile() {
  return std::filesystem::path(g_get_user_config_dir()) / "quillory-desk" / "settings.ini";
}

KeyFileDefaults::KeyFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

double KeyFileDefaults::doubleForKey(const std::string& key) { return read<double>(file_, key, g_key_file_get_double); }

void KeyFileDefaults::setDouble(const std::string& key, double value) {
  write(file_, [&](GKeyFile* k) { g_key_file_set_double(k, group, key.c_str(), value); });
}

int KeyFileDefaults::intForKey(const std::string& key) { return read<int>(file_, key, g_key_file_get_integer); }

void KeyFileDefaults::setInt(const std::string& key, int value) {
  write(file_, [&](GKeyFile* k) { g_key_file_set_integer(k, group, key.c_str(), value); });
}

bool KeyFileDefaults::boolForKey(const std::string& key) {
  return read<gboolean>(file_, key, g_key_file_get_boolean) != FALSE;
}

void KeyFileDefaults::setBool(const std::string& key, bool value) {
  write(file_, [&](GKeyFile* k) { g_key_file_set_boolean(k, group, key.c_str(), value); });
}

}  // namespace quillory
