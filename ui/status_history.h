#pragma once
// The last status screens shown, with their times, for a problem report: each
// new title or detail (a bar's creep is none), and the board coming into view.
#include <functional>
#include <string>
#include <vector>

#include "core/problem_report.h"
#include "ui/ready_view.h"

namespace quillory {

class StatusHistory {
 public:
  static constexpr std::size_t kKept = 20;
  using Now = std::function<std::string()>;
  using Save = std::function<void(const std::vector<StatusScreenShown>&)>;

  // Watches `view` from now on (its current screen is the first one); `save`
  // is called after each new entry.
  StatusHistory(ReadyView& view, Now now, Save save);
  ~StatusHistory();
  StatusHistory(const StatusHistory&) = delete;
  StatusHistory& operator=(const StatusHistory&) = delete;
  const std::vector<StatusScreenShown>& screens() const { return screens_; }

  // What the history says while the board is on screen.
  static constexpr const char* kBoardShown = "(the board is showing)";

 private:
  void seen(const ReadyViewModel& model);
  ReadyView& view_;
  Now now_;
  Save save_;
  std::vector<StatusScreenShown> screens_;
  bool hidden_ = false;
  std::string title_, detail_;
  bool any_ = false;
};

}  // namespace quillory
