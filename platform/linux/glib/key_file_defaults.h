#pragma once
// User defaults in a key file, group "defaults", at
// $XDG_CONFIG_HOME/quillory-desk/settings.ini unless another file is given.
// Every call reads the file afresh and every write replaces it atomically, so
// several instances never undo each other's values. A missing, unreadable or
// corrupt file reads as empty; the next write replaces it.
#include <filesystem>
#include <string>

#include "app/ports.h"

namespace quillory {

class KeyFileDefaults final : public UserDefaults {
 public:
  static std::filesystem::path defaultFile();
  explicit KeyFileDefaults(std::filesystem::path file = defaultFile());

  double doubleForKey(const std::string& key) override;  // 0 when missing
  void setDouble(const std::string& key, double value) override;

  // The window's size and maximized state.
  int intForKey(const std::string& key);    // 0 when missing
  void setInt(const std::string& key, int value);
  bool boolForKey(const std::string& key);  // false when missing
  void setBool(const std::string& key, bool value);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace quillory
