// The setup script's output on the status screen: the Details disclosure.
#include "app/settings.h"
#include "controller/app_delegate.h"

namespace quillory {

namespace {
// New lines reach the shell at most this often: a script that writes hundreds
// of lines a second costs a few redraws a second, not one a line.
constexpr Seconds kDetailsBatch{0.15};
}  // namespace

void AppDelegate::startSetupOutput() {
  setupOutput_.begin(Paths::logs() / "setup-output.log");
  detailsFilled_ = false;
  detailsTimer_.reset();
}

void AppDelegate::setupOutputArrived(std::string_view bytes) {
  setupOutput_.append(bytes);
  detailsDue();
}

void AppDelegate::setupDetailsToggled(bool open) {
  ready_.openDetails(open);
  // Closed, the shell's text goes stale: opened again, it is filled anew.
  if (!open) detailsFilled_ = false;
  detailsDue();
}

bool AppDelegate::detailsLive() const {
  const ReadyViewModel& m = ready_.model();
  return m.details && m.detailsOpen && !m.hidden;
}

void AppDelegate::detailsDue() {
  if (!detailsLive()) {
    detailsTimer_.reset();
    return;
  }
  if (!detailsFilled_) {
    pushDetails();  // just opened, or a new run: at once
    return;
  }
  if (detailsTimer_) return;
  detailsTimer_ = ports_.clock.schedule(kDetailsBatch, false, callbacks_.guarded([this] {
    AppDelegate* self = this;  // the timer and this closure go with the reset
    self->detailsTimer_.reset();
    self->pushDetails();
  }));
}

void AppDelegate::pushDetails() {
  if (!detailsLive()) return;
  const auto& lines = setupOutput_.lines();
  SetupOutputUpdate update;
  update.partial = setupOutput_.partial();
  const std::uint64_t fresh = setupOutput_.finished() - detailsShownUpTo_;
  if (!detailsFilled_ || setupOutput_.finished() < detailsShownUpTo_ || fresh > lines.size()) {
    update.replace = true;
    update.lines.assign(lines.begin(), lines.end());
  } else {
    if (fresh == 0 && update.partial == detailsPartial_) return;
    update.lines.assign(lines.end() - static_cast<std::ptrdiff_t>(fresh), lines.end());
  }
  detailsFilled_ = true;
  detailsShownUpTo_ = setupOutput_.finished();
  detailsPartial_ = update.partial;
  ports_.shell.showSetupOutput(update);
}

}  // namespace quillory
