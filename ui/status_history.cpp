/*
 * Turns the view's change notifications into a capped list of distinct screens. The watcher
 * captures this, so the view must outlive the history, whose destructor detaches it.
 */
#include "ui/status_history.h"

namespace quillory {

StatusHistory::StatusHistory(ReadyView& view, Now now, Save save)
    : view_(view), now_(std::move(now)), save_(std::move(save)) {
  view_.setWatcher([this](const ReadyViewModel& model) { seen(model); });
}

StatusHistory::~StatusHistory() { view_.setWatcher(nullptr); }

void StatusHistory::seen(const ReadyViewModel& m) {
  // Text changes while hidden are skipped; coming back into view is recorded even with the same
  // text.
  if (any_ && m.hidden == hidden_ && (m.hidden || (m.title == title_ && m.detail == detail_))) return;
  any_ = true;
  hidden_ = m.hidden;
  title_ = m.title;
  detail_ = m.detail;
  screens_.push_back(m.hidden ? StatusScreenShown{now_(), kBoardShown, {}}
                              : StatusScreenShown{now_(), m.title, m.detail});
  if (screens_.size() > kKept) screens_.erase(screens_.begin(), screens_.end() - kKept);
  if (save_) save_(screens_);
}

}  // namespace quillory
