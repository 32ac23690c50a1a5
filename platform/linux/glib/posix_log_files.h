#pragma once
// The app's own log files: plain appends, each file kept once as "<file>.1".
#include "app/ports.h"

namespace quillory {

class PosixLogFiles final : public LogFiles {
 public:
  std::unique_ptr<LogFile> startFresh(const std::filesystem::path& file, std::string& error) override;
};

}  // namespace quillory
