#pragma once
// The system log: GLib structured logging, domain "quillory-desk", level
// MESSAGE. journald when standard error is the journal; otherwise one record on
// standard error:
//   quillory-desk-Message: HH:MM:SS.mmm: <line>\n
// (local time), the line's bytes unchanged whatever the locale's charset. As
// GLib does, control characters other than tab and newline are written as
// \uXXXX and bytes that are not UTF-8 as \xXX.
#include "app/ports.h"

namespace quillory {

class GLibSystemLog final : public SystemLog {
 public:
  static constexpr const char* domain = "quillory-desk";
  void log(const std::string& line) override;
};

}  // namespace quillory
