#pragma once
// Desktop services: default handlers, the file manager, the beep, recent files.
#include <gtk/gtk.h>

#include <map>
#include <string>

#include "app/ports.h"

namespace quillory {

class GtkWorkspace final : public Workspace {
 public:
  void openURL(const std::string& url) override;
  void revealFile(const std::filesystem::path& file) override;
  void openFolder(const std::filesystem::path& folder) override;
  void beep() override;
  void announceDownload(const std::filesystem::path& file) override;
  std::optional<std::filesystem::path> downloadsFolder() override;
  // desktop_notifications.cpp
  void showNotification(const DesktopNotification& notification) override;
  void withdrawNotification(const std::string& id) override;

 private:
  std::map<std::string, gint64> notificationSent_;  // monotonic µs, by id
};

}  // namespace quillory
