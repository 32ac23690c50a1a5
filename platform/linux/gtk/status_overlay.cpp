/*
 * Stacks the status screen over the board's web view and lets each render decide which of the two
 * the user can reach.
 */
#include "platform/linux/gtk/status_overlay.h"

#include <utility>

#include "platform/linux/gtk/focus_and_a11y.h"

namespace quillory {

StatusOverlay::StatusOverlay(GtkWindow* window, std::function<void(ReadyButton)> pressed,
                             std::function<void(bool)> detailsToggled)
    : overlay_(gtk_overlay_new()), status_(std::move(pressed), std::move(detailsToggled)) {
  gtk_window_set_child(window, overlay_);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), status_.widget());
}

void StatusOverlay::render(const ReadyViewModel& model) {
  status_.render(model);
  if (board_ == nullptr) {
    statusHidden_ = model.hidden;
    return;
  }
  // The board on screen is in the window, its first frame drawn or not.
  if (model.hidden) placeBoard();
  GtkWidget* web = board_->widget();
  setPageReachable(web, model.hidden);
  // Focus moves on the change from shown to hidden alone; a repeated render with the status still
  // hidden leaves it where the user put it.
  if (model.hidden && !statusHidden_) gtk_widget_grab_focus(web);
  statusHidden_ = model.hidden;
}

void StatusOverlay::setBoard(WebKitBoardView& board) {
  board_ = &board;
  setPageReachable(board.widget(), !status_.shown());
}

void StatusOverlay::placeBoard() {
  // A web view that already has a parent stays put, so render may call this each time.
  if (board_ == nullptr || gtk_widget_get_parent(board_->widget()) != nullptr) return;
  gtk_overlay_set_child(GTK_OVERLAY(overlay_), board_->widget());
}

}  // namespace quillory
