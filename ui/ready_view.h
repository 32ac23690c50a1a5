#pragma once
// The status screen as a toolkit-neutral model: what the user sees, not how it
// is drawn. A renderer (the GTK widget, or a test) observes every change.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/texts.h"

namespace quillory {

// In their fixed left-to-right order.
enum class ReadyButton { quit, cancel, showLog, reveal, tryAgain, start, kLast = start };
inline constexpr int kReadyButtonCount = static_cast<int>(ReadyButton::kLast) + 1;
enum class ReadyState { working, setupProgress, failed, misplaced, stopped };
enum class DetailColor { secondaryLabel, label };
enum class BarMode { indeterminate, determinate, hidden };

struct ReadyViewModel {
  ReadyState state = ReadyState::working;
  std::string title;
  std::string detail;
  DetailColor detailColor = DetailColor::secondaryLabel;
  BarMode bar = BarMode::indeterminate;  // indeterminate means animating
  double fraction = 0;                   // the determinate bar's position
  std::vector<ReadyButton> buttons;      // visible ones, in the fixed order; empty hides the row
  std::optional<ReadyButton> focus;      // set by failed/misplaced; unchanged by the others
  unsigned focusRequest = 0;             // bumped whenever focus must be (re)applied
  bool hidden = false;                   // the whole screen, over the web view
  bool offersReport = false;             // failed: Copy and Save Problem Report under the buttons
  // The Details disclosure with the setup script's output: shown while setup
  // runs and on the failure screen after it; open as the user left it.
  bool details = false;
  bool detailsOpen = false;
  friend bool operator==(const ReadyViewModel&, const ReadyViewModel&) = default;
};

class ReadyView {
 public:
  explicit ReadyView(Texts texts);  // working, "Starting up…", no buttons, fraction 0

  void working(const std::string& detail, std::vector<ReadyButton> buttons = {}, TextId title = TextId::titleWorking);
  void setup(const SetupProgress& progress);
  void creep(double target);
  void resetProgress();
  void failed(const std::string& message);
  void misplaced(const std::string& message);
  void stopped();  // the board's server was stopped on the user's word: Start
  void setHidden(bool hidden);
  // The Details: shown (setup() shows them, working() and misplaced() hide
  // them, failed() leaves them as they are), and opened or closed by the user.
  void showDetails(bool shown);
  void openDetails(bool open);

  bool isHidden() const { return model_.hidden; }
  double fraction() const { return model_.fraction; }
  const ReadyViewModel& model() const { return model_; }

  // Called after every change with the new model.
  void setRenderer(std::function<void(const ReadyViewModel&)> renderer);
  // Also called after every change, whatever the renderer.
  void setWatcher(std::function<void(const ReadyViewModel&)> watcher);

 private:
  void changed();
  void settle(ReadyState state, TextId title, const std::string& message, std::vector<ReadyButton> buttons,
              ReadyButton focus, DetailColor color = DetailColor::label);
  Texts texts_;
  ReadyViewModel model_;
  std::function<void(const ReadyViewModel&)> renderer_;
  std::function<void(const ReadyViewModel&)> watcher_;
};

}  // namespace quillory
