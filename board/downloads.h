#pragma once
// The board's downloads: each one's reserved name in the Downloads folder and
// its private staging folder, from the web view's first question to the file
// delivered or everything of it removed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/ports.h"

namespace quillory {

class Downloads {
 public:
  explicit Downloads(Workspace& workspace) : workspace_(workspace) {}
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A safe, numbered name reserved at once, and where the web view writes;
  // nothing cancels the download (a beep when it cannot be saved).
  std::optional<DownloadDestination> destination(DownloadId id, const std::string& suggestedName);
  // Moves the finished file onto its reservation; false (and a beep) when it could not.
  bool finished(DownloadId id);
  void failed(DownloadId id);
  // At quit: a download cut short leaves neither an empty file under its name nor its staging.
  void discardAll();
  // At launch: what an earlier run that has ended left.
  void removeLeftovers();

 private:
  struct Pending {
    std::filesystem::path file;     // the reservation: an empty file we created
    std::uint64_t device = 0, inode = 0;
    std::filesystem::path staging;  // our private folder the web view writes into
  };
  Workspace& workspace_;
  std::map<DownloadId, Pending> pending_;
};

}  // namespace quillory
