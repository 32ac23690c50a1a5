#pragma once
// The window's first frame. The status screen's first frame is drawn without
// the web view: a web view in the tree makes realizing and drawing that frame
// about twice as slow, and its processes are already starting anyway.
#include <gtk/gtk.h>

#include <functional>

namespace quillory {

class FirstFrame {
 public:
  // `after` is called once, after the first frame, when the loop is idle.
  explicit FirstFrame(std::function<void()> after) : after_(std::move(after)) {}
  ~FirstFrame();
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;

  // On presenting `window`: waits for its first frame, unless drawn or waiting.
  void watch(GtkWidget* window);
  bool drawn() const { return drawn_; }

 private:
  void frameDrawn();

  std::function<void()> after_;
  GtkWidget* window_ = nullptr;
  GdkFrameClock* frameClock_ = nullptr;
  gulong afterPaint_ = 0;
  guint idle_ = 0;
  bool drawn_ = false;
};

}  // namespace quillory
