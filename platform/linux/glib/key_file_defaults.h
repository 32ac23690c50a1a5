#pragma once
// User defaults in a key file, group "defaults", at
// $XDG_CONFIG_HOME/quillory-desk/settings.ini unless another file is given.
// Every call reads the file afresh and every write replaces it atomically, so
// several instances never undo each other's values. The file is the user's too:
// a save keeps the groups, keys and comments it does not know; a symlink is
// written through; a file that cannot be read or parsed, or is read-only, reads
// as empty and is never written (the log says so once).
#include <filesystem>
#include <string>

#include "app/ports.h"

namespace quillory {

class KeyFileDefaults final : public UserDefaults {
 public:
  static std::filesystem::path defaultFile();
  explicit KeyFileDefaults(std::filesystem::path file = defaultFile(), SystemLog* log = nullptr);

  double doubleForKey(const std::string& key) override;  // 0 when missing
  void setDouble(const std::string& key, double value) override;

  // The window's size and maximized state.
  int intForKey(const std::string& key);  // 0 when missing
  void setInt(const std::string& key, int value);
  bool boolForKey(const std::string& key);  // false when missing
  void setBool(const std::string& key, bool value);

  const std::filesystem::path& file() const { return file_; }

 private:
  template <typename T, typename Get>
  T read(const std::string& key, Get get);
  template <typename Set>
  void write(Set set);
  void leftAlone(const std::string& why);

  std::filesystem::path file_;
  SystemLog* log_;
  bool told_ = false;
};

}  // namespace quillory
