#pragma once
// What the setup script writes to its stdout and stderr, for the status
// screen's Details and for a log file of the app's own: the run's last lines
// as a person reads them (a progress bar's rewrites resolved, a terminal's
// escape sequences gone, always valid UTF-8), and the run's whole output in
// the file, up to a size.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/ports.h"

namespace quillory {

class SetupOutput {
 public:
  static constexpr std::size_t kLines = 500;              // kept for the Details
  static constexpr std::size_t kLineBytes = 4000;         // a longer line is cut, with "…"
  static constexpr std::size_t kFileBytes = 1024 * 1024;  // then one line says the rest is not kept

  SetupOutput(LogFiles& files, SystemLog& log) : files_(files), log_(log) {}

  // A new run: the last run's lines go, and `file` starts afresh (the last
  // run's kept beside it as "<file>.1").
  void begin(const std::filesystem::path& file);
  // Bytes as the script wrote them, in any pieces.
  void append(std::string_view bytes);
  // The script ended: a last line without its newline is finished too.
  void finishLine();

  // The last finished lines, oldest first.
  const std::deque<std::string>& lines() const { return lines_; }
  // How many lines this run has finished in all (more than lines() holds once it is full).
  std::uint64_t finished() const { return finished_; }
  // The line being written, as shown (its incomplete last character left out).
  std::string partial() const;
  bool empty() const { return finished_ == 0 && current_.empty(); }

 private:
  void byte(unsigned char c);
  void endLine();
  void write(std::string_view text);

  LogFiles& files_;
  SystemLog& log_;
  std::deque<std::string> lines_;
  std::uint64_t finished_ = 0;
  std::string current_;  // raw bytes of the line being written, escapes and controls removed
  bool cut_ = false;     // current_ reached kLineBytes
  bool carriageReturn_ = false;
  enum class Escape { none, start, intermediate, csi, string, stringEscape } escape_ = Escape::none;
  std::unique_ptr<LogFile> file_;
  std::filesystem::path fileName_;
  std::size_t written_ = 0;
};

// One line's raw bytes as shown: invalid UTF-8 as U+FFFD, C1 controls dropped.
std::string shownLine(std::string_view raw);

}  // namespace quillory
