// The status screen in a real window: it makes the window redraw only while
// something on it moves. Frames are counted on the window's frame clock.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/gtk/ready_view_widget.h"

namespace quillory {
namespace {

class StatusScreenIdle : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
    screen_ = std::make_unique<ReadyViewWidget>([](ReadyButton) {});
    GtkWidget* overlay = gtk_overlay_new();
    // Something under the screen, as the web view is.
    gtk_overlay_set_child(GTK_OVERLAY(overlay), gtk_label_new("board"));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), screen_->widget());
    gtk_window_set_child(GTK_WINDOW(window_), overlay);
    gtk_window_present(GTK_WINDOW(window_));
    run(300);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window_);
    ASSERT_NE(clock, nullptr);
    handler_ = g_signal_connect(
        clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); }), &frames_);
    clock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
  }
  void TearDown() override {
    if (clock_ != nullptr) {
      g_signal_handler_disconnect(clock_, handler_);
      g_object_unref(clock_);
    }
    gtk_window_destroy(GTK_WINDOW(window_));
    run(50);
    screen_.reset();
  }

  static void run(int ms) {
    bool done = false;
    g_timeout_add(
        ms,
        +[](gpointer d) -> gboolean {
          *static_cast<bool*>(d) = true;
          return G_SOURCE_REMOVE;
        },
        &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }

  // Frames drawn in a second once the last change has settled: the first
  // quiet second within five, or the last count when none is quiet.
  int framesAtRest() {
    for (int second = 0; second < 5; ++second) {
      frames_ = 0;
      run(1000);
      if (frames_ == 0) break;
    }
    return frames_;
  }

  static ReadyViewModel working() {
    ReadyViewModel m;
    m.title = "Getting Quillory ready…";
    m.detail = "Starting up…";
    return m;
  }

  GtkWidget* window_ = nullptr;
  std::unique_ptr<ReadyViewWidget> screen_;
  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
  int frames_ = 0;
};

TEST_F(StatusScreenIdle, OnlyAShowingBarAnimates) {
  ReadyViewModel m = working();
  screen_->render(m);
  // A wait is drawn once; only one that lasts past a second animates.
  run(800);
  EXPECT_LE(frames_, 2) << "a wait of under a second";
  // The waiting bar moves, in a few steps a second rather than at frame rate.
  const int waiting = framesAtRest();
  EXPECT_GE(waiting, 3);
  EXPECT_LE(waiting, 12);

  ReadyViewModel board = m;
  board.hidden = true;
  screen_->render(board);
  EXPECT_EQ(framesAtRest(), 0) << "hidden screen over the board";

  ReadyViewModel setup = working();
  setup.state = ReadyState::setupProgress;
  setup.bar = BarMode::determinate;
  setup.fraction = 0.35;
  setup.buttons = {ReadyButton::cancel};
  screen_->render(setup);
  EXPECT_EQ(framesAtRest(), 0) << "a determinate bar that does not move";

  screen_->render(m);
  framesAtRest();
  ReadyViewModel failed = m;
  failed.state = ReadyState::failed;
  failed.bar = BarMode::hidden;
  failed.buttons = {ReadyButton::showLog, ReadyButton::tryAgain};
  failed.focus = ReadyButton::tryAgain;
  ++failed.focusRequest;
  screen_->render(failed);
  EXPECT_EQ(framesAtRest(), 0) << "failure screen";

  screen_->render(m);
  framesAtRest();
  gtk_widget_set_visible(window_, FALSE);
  board.hidden = true;
  screen_->render(board);
  EXPECT_EQ(framesAtRest(), 0) << "closed window";
}

}  // namespace
}  // namespace quillory

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init();
  return RUN_ALL_TESTS();
}
