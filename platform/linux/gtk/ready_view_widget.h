#pragma once
// The ReadyView drawn with GTK: renders a ReadyViewModel over the web view.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "app/ports.h"
#include "ui/ready_view.h"

namespace quillory {

class ReadyViewWidget {
 public:
  // `pressed` is called with the button the user pressed; `detailsToggled`
  // when the user opens or closes the Details.
  explicit ReadyViewWidget(std::function<void(ReadyButton)> pressed,
                           std::function<void(bool open)> detailsToggled = nullptr);
  ~ReadyViewWidget();
  ReadyViewWidget(const ReadyViewWidget&) = delete;
  ReadyViewWidget& operator=(const ReadyViewWidget&) = delete;

  GtkWidget* widget() const { return panel_; }
  void render(const ReadyViewModel& model);
  // Escape at the window: presses Cancel when it shows. True when handled.
  bool escape();
  bool shown() const { return gtk_widget_get_visible(panel_); }
  GtkWidget* button(ReadyButton which) const { return buttons_[static_cast<int>(which)]; }
  // The setup script's lines into the Details' text (made when first opened).
  void showOutput(const SetupOutputUpdate& update);

 private:
  void startPulsing();
  void stopPulsing();
  void stepBlock();
  void drawBlock(GtkWidget* area, cairo_t* cr, int width, int height);
  void fitDetailWidth();
  void describeDefault(const ReadyViewModel& model);
  void makeOutputView();
  void detailsExpanded();
  void followEnd(bool filled);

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

  std::function<void(bool)> detailsToggled_;
  GtkWidget* details_;                   // the expander
  GtkWidget* scroller_ = nullptr;        // its child, made when first opened
  GtkWidget* output_ = nullptr;          // the text view
  GtkTextMark* partialStart_ = nullptr;  // where the unfinished line starts
  GtkTextMark* end_ = nullptr;
  guint followTick_ = 0;  // while the view settles at the end
  int followFrames_ = 0;  // at the end, in a row
  int followTicks_ = 0;
  std::size_t outputLines_ = 0;  // finished lines in the buffer
  bool followEnd_ = true;        // the user has not scrolled up
  bool pointerDown_ = false;     // on the text or its scroll bar
  gint64 userMoved_ = 0;         // the user's last scroll, key or press there (monotonic µs)
  bool rendering_ = false;       // the expander set from the model, not by the user
};

// "working|Getting Quillory ready…|Starting up…|quit,cancel|hidden=0"
std::string traceText(const ReadyViewModel& model);

}  // namespace quillory
