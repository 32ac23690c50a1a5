#pragma once
// The setup's progress file on a POSIX file system: created exclusively, read
// from its end without ever blocking.
#include <sys/types.h>

#include "app/ports.h"

namespace quillory {

class PosixProgressFiles final : public ProgressFiles {
 public:
  // Only the end of the file matters (its last line); a runaway script's huge or
  // binary file must not cost more than this per read.
  static constexpr off_t readCap = 64 * 1024;

  // In $XDG_RUNTIME_DIR when it is a folder, else $TMPDIR when set, else /tmp.
  std::filesystem::path create() override;
  std::optional<std::string> readTail(const std::filesystem::path& file) override;
  void remove(const std::filesystem::path& file) override;
  void removeAfter(const std::filesystem::path& file, pid_t script, std::optional<pid_t> group) override;
  void removeLeftovers() override;
};

}  // namespace quillory
