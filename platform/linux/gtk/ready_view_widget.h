#pragma once
// The ReadyView drawn with GTK: renders a ReadyViewModel over the web view.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "ui/ready_view.h"

namespace quillory {

class ReadyViewWidget {
 public:
  // `pressed` is called with the button the user pressed.
  explicit ReadyViewWidget(std::function<void(ReadyButton)> pressed);
  ~ReadyViewWidget();
  ReadyViewWidget(const ReadyViewWidget&) = delete;
  ReadyViewWidget& operator=(const ReadyViewWidget&) = delete;

  GtkWidget* widget() const { return panel_; }
  void render(const ReadyViewModel& model);
  // Escape at the window: presses Cancel when it shows. True when handled.
  bool escape();
  bool shown() const { return gtk_widget_get_visible(panel_); }
  GtkWidget* button(ReadyButton which) const { return buttons_[static_cast<int>(which)]; }

 private:
  void startPulsing();
  void stopPulsing();
  void stepBlock();
  void drawBlock(GtkWidget* area, cairo_t* cr, int width, int height);
  void fitDetailWidth();
  void describeDefault(const ReadyViewModel& model);

  std::function<void(ReadyButton)> pressed_;
  GtkWidget* panel_;
  GtkWidget* icon_;
  GtkWidget* title_;
  GtkWidget* detail_;
  GtkWidget* barBox_;  // the bar with the waiting block over it
  GtkWidget* bar_;
  GtkWidget* block_;
  GtkWidget* row_;
  GtkWidget* buttons_[kReadyButtonCount];
  GtkWidget* reportRow_;  // the failure screen's Copy and Save Problem Report
  guint pulse_ = 0;
  int step_ = 0;
  unsigned appliedFocus_ = 0;
  int described_ = -1;  // the button that carries the detail as its description
  std::string describedText_;
  std::string lastTrace_;
};

// "working|Getting Quillory ready…|Starting up…|quit,cancel|hidden=0"
std::string traceText(const ReadyViewModel& model);

}  // namespace quillory
