#pragma once
// The status screen over the board's web view, in the window's one overlay.
// The web view joins under it after the window's first frame, or as soon as
// the status screen hides; the page is reachable only while it is uncovered.
#include <gtk/gtk.h>

#include <functional>

#include "platform/linux/gtk/board_web_view.h"
#include "platform/linux/gtk/ready_view_widget.h"

namespace quillory {

class StatusOverlay {
 public:
  // Becomes `window`'s child; `pressed` gets the status screen's buttons.
  StatusOverlay(GtkWindow* window, std::function<void(ReadyButton)> pressed,
                std::function<void(bool open)> detailsToggled = nullptr);
  StatusOverlay(const StatusOverlay&) = delete;
  StatusOverlay& operator=(const StatusOverlay&) = delete;

  void render(const ReadyViewModel& model);
  // The board's web view, out of the window until placeBoard.
  void setBoard(WebKitBoardView& board);
  WebKitBoardView* board() const { return board_; }
  // The web view into the window, under the status screen; once.
  void placeBoard();
  // Escape at the window: presses Cancel while the status screen offers it.
  bool escape() { return status_.escape(); }
  void showSetupOutput(const SetupOutputUpdate& update) { status_.showOutput(update); }

 private:
  GtkWidget* overlay_;
  ReadyViewWidget status_;
  WebKitBoardView* board_ = nullptr;  // owned by the controller
  bool statusHidden_ = false;
};

}  // namespace quillory
