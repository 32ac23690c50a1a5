// The status screen's logic: states, the forward-only bar and creeping.
#include "ui/ready_view.h"

#include <algorithm>

namespace quillory {

namespace {
// Sorting follows the enum's declaration order, and since unique drops only neighbours it must
// come after the sort: {tryAgain, quit, quit} becomes {quit, tryAgain}.
std::vector<ReadyButton> inFixedOrder(std::vector<ReadyButton> buttons) {
  std::sort(buttons.begin(), buttons.end());
  buttons.erase(std::unique(buttons.begin(), buttons.end()), buttons.end());
  return buttons;
}
}  // namespace

ReadyView::ReadyView(Texts texts) : texts_(texts) {
  model_.state = ReadyState::working;
  model_.title = texts_(TextId::titleWorking);
  model_.detail = texts_(TextId::startingUp);
  model_.detailColor = DetailColor::secondaryLabel;
  model_.bar = BarMode::indeterminate;
}

// The current model goes out at once, so a renderer attached late still draws the present state;
// the watcher is called again too.
void ReadyView::setRenderer(std::function<void(const ReadyViewModel&)> renderer) {
  renderer_ = std::move(renderer);
  changed();
}

// Null detaches the watcher; a new one gets the current model straight away, without a redraw.
void ReadyView::setWatcher(std::function<void(const ReadyViewModel&)> watcher) {
  watcher_ = std::move(watcher);
  if (watcher_) watcher_(model_);
}

void ReadyView::changed() {
  if (renderer_) renderer_(model_);
  if (watcher_) watcher_(model_);
}

// The fraction is left alone, so a later setup() resumes the bar from where it stood unless
// resetProgress() is called.
void ReadyView::working(const std::string& detail, std::vector<ReadyButton> buttons, TextId title) {
  model_.state = ReadyState::working;
  model_.title = texts_(title);
  model_.detail = detail;
  model_.detailColor = DetailColor::secondaryLabel;
  model_.buttons = inFixedOrder(std::move(buttons));
  model_.bar = BarMode::indeterminate;
  model_.offersReport = false;
  model_.details = false;
  changed();
}

void ReadyView::setup(const SetupProgress& progress) {
  model_.state = ReadyState::setupProgress;
  model_.title = texts_(TextId::titleWorking);
  model_.detail = progress.text;
  model_.detailColor = DetailColor::secondaryLabel;
  model_.buttons = {ReadyButton::cancel};
  model_.offersReport = false;
  model_.bar = BarMode::determinate;
  model_.details = true;
  // Never backwards: an earlier step, or error (0), leaves the bar where it is.
  model_.fraction = std::max(model_.fraction, quillory::fraction(progress.step));
  changed();
}

void ReadyView::creep(double target) {
  // Only a determinate bar creeps (a hidden one belongs to failed/misplaced).
  if (model_.bar != BarMode::determinate) return;
  // Written as a negation so that a NaN target also returns here.
  if (!(model_.fraction < target)) return;
  // Covers 2% of the remaining gap, so steps shrink near the target: from 0.5 towards 0.6 it goes
  // to 0.502, then 0.50396.
  model_.fraction = model_.fraction + (target - model_.fraction) * 0.02;
  changed();
}

// The one way to lower the fraction, as setup() and creep() only raise it.
void ReadyView::resetProgress() {
  model_.fraction = 0;
  changed();
}

void ReadyView::failed(const std::string& message) {
  settle(ReadyState::failed, TextId::titleFailed, message, {ReadyButton::showLog, ReadyButton::tryAgain},
         ReadyButton::tryAgain);
}

void ReadyView::misplaced(const std::string& message) {
  // Cleared before settle() so that its single notification carries this change too.
  model_.details = false;
  settle(ReadyState::misplaced, TextId::titleMisplaced, message, {ReadyButton::quit, ReadyButton::reveal},
         ReadyButton::reveal);
}

void ReadyView::stopped() {
  settle(ReadyState::stopped, TextId::titleStopped, texts_(TextId::stoppedDetail), {ReadyButton::start},
         ReadyButton::start, DetailColor::secondaryLabel);
}

// The states that wait for the user: no bar, the message (in the label colour but for a plain word), one button
// focused.
void ReadyView::settle(ReadyState state, TextId title, const std::string& message, std::vector<ReadyButton> buttons,
                       ReadyButton focus, DetailColor color) {
  model_.state = state;
  model_.title = texts_(title);
  model_.detail = message;
  model_.detailColor = color;
  model_.bar = BarMode::hidden;
  // Stored as given, not sorted as in working(), so callers must list buttons in enum order.
  model_.buttons = std::move(buttons);
  model_.focus = focus;
  model_.offersReport = state == ReadyState::failed;
  // Makes a repeated failure with the same message differ from the previous model, so focus can be
  // applied again.
  ++model_.focusRequest;
  changed();
}

void ReadyView::showDetails(bool shown) {
  // An unchanged value notifies nobody, unlike in setHidden().
  if (model_.details == shown) return;
  model_.details = shown;
  changed();
}

void ReadyView::openDetails(bool open) {
  if (model_.detailsOpen == open) return;
  model_.detailsOpen = open;
  changed();
}

void ReadyView::setHidden(bool hidden) {
  model_.hidden = hidden;
  changed();
}

}  // namespace quillory
