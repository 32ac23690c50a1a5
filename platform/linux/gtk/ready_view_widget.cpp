#include "platform/linux/gtk/ready_view_widget.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/gtk_compat.h"
#include "platform/linux/gtk/trace.h"
#include "setup/setup_output.h"

namespace quillory {
namespace {

constexpr int kIconSize = 128;
constexpr int kDetailMaxWidth = 480;
constexpr int kBarWidth = 320;
constexpr guint kPulseDelayMs = 1000;
// The waiting bar's block steps four times a second instead of gliding at
// frame rate: a wait may last 40 minutes, and each step is one small redraw.
constexpr guint kStepMs = 250;
constexpr int kBlockWidth = kBarWidth / 5;
constexpr int kStepCount = 12;  // positions from one end to the other
constexpr const char* kIconName = "com.quillory.Desk";
// The Details: as wide as the detail text may be and then some, and tall
// enough for a screenful of a script's lines.
constexpr int kDetailsWidth = 600;
constexpr int kDetailsHeight = 260;

// Each button: its label, and its name in traces.
struct ButtonText {
  TextId label;
  const char* name;
};

ButtonText buttonText(ReadyButton b) {
  switch (b) {
    case ReadyButton::quit: return {TextId::buttonQuit, "quit"};
    case ReadyButton::cancel: return {TextId::buttonCancel, "cancel"};
    case ReadyButton::showLog: return {TextId::buttonShowLog, "showLog"};
    case ReadyButton::reveal: return {TextId::buttonReveal, "reveal"};
    case ReadyButton::tryAgain: return {TextId::buttonTryAgain, "tryAgain"};
    case ReadyButton::start: return {TextId::buttonStart, "start"};
  }
  return {TextId::buttonQuit, ""};
}

std::string buttonLabel(ReadyButton b) { return desktopTexts()(buttonText(b).label); }
const char* buttonName(ReadyButton b) { return buttonText(b).name; }

const char* stateName(ReadyState s) {
  switch (s) {
    case ReadyState::working: return "working";
    case ReadyState::setupProgress: return "setup";
    case ReadyState::failed: return "failed";
    case ReadyState::misplaced: return "misplaced";
    case ReadyState::stopped: return "stopped";
  }
  return "";
}

void installCss() {
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  // Sizes in px at scale 1; GTK doubles them on a scale-2 screen.
  gtkcompat::loadCss(css,
                     ".quillory-status { background-color: @theme_bg_color; }\n"
                     ".quillory-status .title { font-size: 22px; font-weight: 600; }\n"
                     ".quillory-status .detail { font-size: 14px; }\n"
                     ".quillory-status .detail.dim { color: alpha(currentColor, 0.75); }\n"
                     ".quillory-status .setup-output { font-size: 12px; }\n");
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

struct ButtonHook {
  ReadyViewWidget* screen;
  std::function<void(ReadyButton)>* pressed;
  ReadyButton which;
};

}  // namespace

std::string traceText(const ReadyViewModel& m) {
  std::string buttons;
  for (ReadyButton b : m.buttons) {
    if (!buttons.empty()) buttons += ',';
    buttons += buttonName(b);
  }
  return std::string(stateName(m.state)) + "|" + m.title + "|" + m.detail + "|" + buttons +
         "|hidden=" + (m.hidden ? "1" : "0");
}

ReadyViewWidget::ReadyViewWidget(std::function<void(ReadyButton)> pressed, std::function<void(bool)> detailsToggled)
    : pressed_(std::move(pressed)), detailsToggled_(std::move(detailsToggled)) {
  installCss();
  // A group a screen reader names by the title.
  panel_ = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "accessible-role",
                                   GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
  g_object_ref_sink(panel_);
  gtk_widget_add_css_class(panel_, "quillory-status");
  gtk_widget_set_hexpand(panel_, TRUE);
  gtk_widget_set_vexpand(panel_, TRUE);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(column, TRUE);
  gtk_widget_set_hexpand(column, TRUE);
  // Centred 20 px above the middle, at least 24 px from each side.
  gtk_widget_set_margin_bottom(column, 40);
  gtk_widget_set_margin_start(column, 24);
  gtk_widget_set_margin_end(column, 24);
  gtk_box_append(GTK_BOX(panel_), column);

  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  const char* iconName = gtk_icon_theme_has_icon(theme, kIconName) ? kIconName : "application-x-executable";
  icon_ = gtk_image_new_from_icon_name(iconName);
  gtk_image_set_pixel_size(GTK_IMAGE(icon_), kIconSize);
  gtk_widget_set_size_request(icon_, kIconSize, kIconSize);
  gtk_widget_set_halign(icon_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_bottom(icon_, 22);
  gtk_accessible_update_state(GTK_ACCESSIBLE(icon_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_box_append(GTK_BOX(column), icon_);

  title_ = gtk_label_new(desktopTexts()(TextId::titleWorking).c_str());
  gtk_widget_add_css_class(title_, "title");
  gtk_label_set_justify(GTK_LABEL(title_), GTK_JUSTIFY_CENTER);
  gtk_label_set_wrap(GTK_LABEL(title_), TRUE);
  gtk_widget_set_margin_bottom(title_, 14);
  gtk_box_append(GTK_BOX(column), title_);

  detail_ = gtk_label_new("");
  gtk_widget_add_css_class(detail_, "detail");
  gtk_label_set_wrap(GTK_LABEL(detail_), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(detail_), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_justify(GTK_LABEL(detail_), GTK_JUSTIFY_CENTER);
  gtk_label_set_selectable(GTK_LABEL(detail_), TRUE);
  gtk_widget_set_halign(detail_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_bottom(detail_, 14);
  gtk_box_append(GTK_BOX(column), detail_);

  // The bar, and over it the waiting block: a full bar of its own, so that it
  // has the theme's own fill.
  barBox_ = gtk_overlay_new();
  gtk_widget_set_halign(barBox_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_bottom(barBox_, 22);
  bar_ = gtk_progress_bar_new();
  gtk_widget_set_size_request(bar_, kBarWidth, -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(bar_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 desktopTexts()(TextId::progressBarLabel).c_str(), -1);
  gtk_overlay_set_child(GTK_OVERLAY(barBox_), bar_);
  // Drawn, not laid out: moving a widget would lay out the whole window at
  // each step, at several times the wake-ups of a redraw of this strip.
  block_ = gtk_drawing_area_new();
  gtk_drawing_area_set_draw_func(
      GTK_DRAWING_AREA(block_),
      +[](GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
        static_cast<ReadyViewWidget*>(data)->drawBlock(GTK_WIDGET(area), cr, width, height);
      },
      this, nullptr);
  gtk_widget_set_can_target(block_, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(block_), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  gtk_widget_set_visible(block_, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(barBox_), block_);
  gtk_box_append(GTK_BOX(column), barBox_);

  row_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_set_halign(row_, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(column), row_);
  for (ReadyButton b : {ReadyButton::quit, ReadyButton::cancel, ReadyButton::showLog, ReadyButton::reveal,
                        ReadyButton::tryAgain, ReadyButton::start}) {
    GtkWidget* button = gtk_button_new_with_label(buttonLabel(b).c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, buttonLabel(b).c_str(), -1);
    auto* hook = new ButtonHook{this, &pressed_, b};
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
          auto* h = static_cast<ButtonHook*>(data);
          // The handler may change the model, and so this button, before it returns.
          std::function<void(ReadyButton)> pressed = *h->pressed;
          if (pressed) pressed(h->which);
        }),
        hook, +[](gpointer data, GClosure*) { delete static_cast<ButtonHook*>(data); }, GConnectFlags(0));
    gtk_widget_set_visible(button, FALSE);
    gtk_box_append(GTK_BOX(row_), button);
    buttons_[static_cast<int>(b)] = button;
  }
  gtk_widget_set_visible(row_, FALSE);

  // Under the failure screen's buttons, quieter: the report's own commands.
  reportRow_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(reportRow_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(reportRow_, 14);
  for (auto [label, action] : {std::pair{TextId::buttonCopyReport, "app.copy-problem-report"},
                               std::pair{TextId::buttonSaveReport, "app.save-problem-report"}}) {
    GtkWidget* button = gtk_button_new_with_label(desktopTexts()(label).c_str());
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button), action);
    gtk_box_append(GTK_BOX(reportRow_), button);
  }
  gtk_widget_set_visible(reportRow_, FALSE);
  gtk_box_append(GTK_BOX(column), reportRow_);
  // The Details: closed, it is only its title; its text view is made when
  // first opened, and filled only while open.
  // Closed, its title stands centred under the buttons; open, the text below
  // it makes it as wide as the text.
  details_ = gtk_expander_new_with_mnemonic(desktopTexts()(TextId::setupDetails).c_str());
  gtk_widget_set_halign(details_, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(details_, 18);
  gtk_widget_set_visible(details_, FALSE);
  g_signal_connect_swapped(details_, "notify::expanded",
                           G_CALLBACK(+[](ReadyViewWidget* self) { self->detailsExpanded(); }), this);
  gtk_box_append(GTK_BOX(column), details_);

  gtk_accessible_update_relation(GTK_ACCESSIBLE(panel_), GTK_ACCESSIBLE_RELATION_LABELLED_BY, title_, nullptr,
                                 GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, detail_, nullptr, -1);
}

ReadyViewWidget::~ReadyViewWidget() {
  stopPulsing();
  g_object_unref(panel_);
}

void ReadyViewWidget::detailsExpanded() {
  const bool open = gtk_expander_get_expanded(GTK_EXPANDER(details_));
  if (open) makeOutputView();
  gtk_widget_set_visible(icon_, !open);  // room for the text on a small window
  if (rendering_) return;
  trace::line("details", open ? "open" : "closed");
  if (detailsToggled_) detailsToggled_(open);
}

void ReadyViewWidget::makeOutputView() {
  if (output_ != nullptr) return;
  output_ = gtk_text_view_new();
  gtk_widget_add_css_class(output_, "setup-output");
  gtk_text_view_set_editable(GTK_TEXT_VIEW(output_), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(output_), FALSE);
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(output_), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(output_), GTK_WRAP_WORD_CHAR);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(output_), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(output_), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(output_), 6);
  gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(output_), 6);
  gtk_accessible_update_property(GTK_ACCESSIBLE(output_), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 desktopTexts()(TextId::setupOutputLabel).c_str(), GTK_ACCESSIBLE_PROPERTY_READ_ONLY,
                                 TRUE, GTK_ACCESSIBLE_PROPERTY_MULTI_LINE, TRUE, -1);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(output_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  partialStart_ = gtk_text_buffer_create_mark(buffer, nullptr, &end, TRUE);
  end_ = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);

  scroller_ = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_has_frame(GTK_SCROLLED_WINDOW(scroller_), TRUE);
  gtk_widget_set_size_request(scroller_, kDetailsWidth, kDetailsHeight);
  gtk_widget_set_margin_top(scroller_, 8);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), output_);
  // Scrolled up by the user, the text stays where they put it; back at the
  // end, it follows again. The text view moves the view itself too, as it lays
  // out lines a while after they came: only a move the user just made counts.
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect_swapped(input, "event", G_CALLBACK(+[](ReadyViewWidget* self, GdkEvent* event) -> gboolean {
                             switch (gdk_event_get_event_type(event)) {
                               case GDK_BUTTON_PRESS:
                               case GDK_TOUCH_BEGIN: self->pointerDown_ = true; break;
                               case GDK_BUTTON_RELEASE:
                               case GDK_TOUCH_END:
                               case GDK_TOUCH_CANCEL: self->pointerDown_ = false; break;
                               case GDK_SCROLL:
                               case GDK_KEY_PRESS: break;
                               default: return FALSE;
                             }
                             self->userMoved_ = g_get_monotonic_time();
                             return FALSE;
                           }),
                           this);
  gtk_widget_add_controller(scroller_, input);
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller_));
  g_signal_connect_swapped(v, "value-changed", G_CALLBACK(+[](ReadyViewWidget* self, GtkAdjustment* adj) {
                             if (!self->pointerDown_ && g_get_monotonic_time() - self->userMoved_ > 800 * 1000) return;
                             self->followEnd_ = gtk_adjustment_get_value(adj) + gtk_adjustment_get_page_size(adj) >=
                                                gtk_adjustment_get_upper(adj) - 8;
                           }),
                           this);
  gtk_expander_set_child(GTK_EXPANDER(details_), scroller_);
}

// To the end. A text just filled is laid out over several frames, and the
// text view puts its view back where it was at the first of them: then it is
// scrolled again at each frame until it stays at the end (a few frames, once
// per fill; an append needs no more than the one scroll).
void ReadyViewWidget::followEnd(bool filled) {
  gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(output_), end_, 0, TRUE, 0, 1);
  if (!filled || followTick_ != 0) return;
  followFrames_ = 0;
  followTick_ = gtk_widget_add_tick_callback(
      output_,
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* self = static_cast<ReadyViewWidget*>(data);
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(self->scroller_));
        const bool atEnd =
            gtk_adjustment_get_value(v) + gtk_adjustment_get_page_size(v) >= gtk_adjustment_get_upper(v) - 1;
        // At the end for three frames in a row, or given up after a second.
        self->followFrames_ = atEnd ? self->followFrames_ + 1 : 0;
        if (!self->followEnd_ || self->followFrames_ >= 3 || ++self->followTicks_ > 60) {
          self->followTick_ = 0;
          self->followTicks_ = 0;
          return G_SOURCE_REMOVE;
        }
        if (!atEnd) gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(self->output_), self->end_, 0, TRUE, 0, 1);
        return G_SOURCE_CONTINUE;
      },
      this, nullptr);
}

void ReadyViewWidget::showOutput(const SetupOutputUpdate& update) {
  if (output_ == nullptr) return;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(output_));
  GtkTextIter from, end;
  if (update.replace) {
    gtk_text_buffer_set_text(buffer, "", 0);
    outputLines_ = 0;
    followEnd_ = true;
  } else {
    gtk_text_buffer_get_iter_at_mark(buffer, &from, partialStart_);
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_delete(buffer, &from, &end);
  }
  // Lines are separated, not ended, by newlines: no empty line below the last.
  std::string text;
  bool first = outputLines_ == 0;
  for (const std::string& line : update.lines) {
    if (!std::exchange(first, false)) text += '\n';
    text += line;
  }
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, text.data(), static_cast<int>(text.size()));
  gtk_text_buffer_move_mark(buffer, partialStart_, &end);
  if (!update.partial.empty()) {
    const std::string partial = (outputLines_ > 0 || !update.lines.empty() ? "\n" : "") + update.partial;
    gtk_text_buffer_insert(buffer, &end, partial.data(), static_cast<int>(partial.size()));
  }
  outputLines_ += update.lines.size();
  if (outputLines_ > SetupOutput::kLines) {
    GtkTextIter start, cut;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_get_iter_at_line(buffer, &cut, static_cast<int>(outputLines_ - SetupOutput::kLines));
    gtk_text_buffer_delete(buffer, &start, &cut);
    outputLines_ = SetupOutput::kLines;
  }
  if (followEnd_) followEnd(update.replace);
  if (trace::enabled()) {
    const std::string last = !update.partial.empty() ? update.partial
                             : !update.lines.empty() ? update.lines.back()
                                                     : std::string();
    trace::line("details", std::string(update.replace ? "filled " : "added ") + std::to_string(outputLines_) +
                               " lines, last: " + last);
  }
}

void ReadyViewWidget::fitDetailWidth() {
  // A wrapping label is as wide as max-width-chars approximate characters;
  // choose the count that makes that at most 480 px in the label's own font.
  PangoContext* context = gtk_widget_get_pango_context(detail_);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, nullptr, nullptr);
  int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                           pango_font_metrics_get_approximate_digit_width(metrics));
  pango_font_metrics_unref(metrics);
  int px = std::max(1, PANGO_PIXELS_CEIL(charWidth));
  gtk_label_set_max_width_chars(GTK_LABEL(detail_), std::max(10, kDetailMaxWidth / px));
}

void ReadyViewWidget::startPulsing() {
  if (pulse_ != 0) return;
  // A wait that ends within a second is not animated: each step is a redraw,
  // on the main thread the board's first load also needs.
  pulse_ = g_timeout_add(
      kPulseDelayMs,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<ReadyViewWidget*>(data);
        self->step_ = 0;
        self->stepBlock();
        gtk_widget_set_visible(self->block_, TRUE);
        self->pulse_ = g_timeout_add(
            kStepMs,
            +[](gpointer data) -> gboolean {
              static_cast<ReadyViewWidget*>(data)->stepBlock();
              return G_SOURCE_CONTINUE;
            },
            self);
        return G_SOURCE_REMOVE;
      },
      this);
}

void ReadyViewWidget::stepBlock() {
  ++step_;
  gtk_widget_queue_draw(block_);
}

void ReadyViewWidget::drawBlock(GtkWidget* area, cairo_t* cr, int width, int height) {
  // Back and forth: 0, 1, … kStepCount, kStepCount - 1, … 1, 0, 1, …
  const int phase = step_ % (2 * kStepCount);
  const int at = phase <= kStepCount ? phase : 2 * kStepCount - phase;
  const double block = std::min<double>(kBlockWidth, width);
  const double x = at * (width - block) / kStepCount;
  // The fill of the theme's own progress bar.
  GdkRGBA fill{0.21, 0.52, 0.89, 1.0};
  gtk_style_context_lookup_color(gtk_widget_get_style_context(area), "theme_selected_bg_color", &fill);
  const double r = height / 2.0;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + block - r, r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, x + r, r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
  gdk_cairo_set_source_rgba(cr, &fill);
  cairo_fill(cr);
}

void ReadyViewWidget::stopPulsing() {
  if (pulse_ == 0) return;
  g_source_remove(pulse_);
  pulse_ = 0;
  gtk_widget_set_visible(block_, FALSE);
}

void ReadyViewWidget::render(const ReadyViewModel& m) {
  std::string text = traceText(m);
  if (text != lastTrace_) {
    lastTrace_ = text;
    trace::line("status", text);
  }

  gtk_label_set_text(GTK_LABEL(title_), m.title.c_str());
  gtk_label_set_text(GTK_LABEL(detail_), m.detail.c_str());
  fitDetailWidth();  // the font is known once the label is styled
  if (m.detailColor == DetailColor::secondaryLabel) {
    gtk_widget_add_css_class(detail_, "dim");
  } else {
    gtk_widget_remove_css_class(detail_, "dim");
  }

  switch (m.bar) {
    case BarMode::indeterminate:
      gtk_widget_set_visible(barBox_, TRUE);
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), 0);
      startPulsing();
      break;
    case BarMode::determinate:
      stopPulsing();
      gtk_widget_set_visible(barBox_, TRUE);
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), std::clamp(m.fraction, 0.0, 1.0));
      break;
    case BarMode::hidden:
      stopPulsing();
      gtk_widget_set_visible(barBox_, FALSE);
      break;
  }

  GtkRoot* root = gtk_widget_get_root(panel_);
  for (int i = 0; i < kReadyButtonCount; ++i) {
    bool on = std::find(m.buttons.begin(), m.buttons.end(), static_cast<ReadyButton>(i)) != m.buttons.end();
    // A focused button that goes away would hand the focus to the detail,
    // which then shows all its text selected.
    if (!on && root != nullptr && GTK_IS_WINDOW(root) && gtk_root_get_focus(root) == buttons_[i]) {
      gtk_window_set_focus(GTK_WINDOW(root), nullptr);
    }
    gtk_widget_set_visible(buttons_[i], on);
  }
  gtk_widget_set_visible(row_, !m.buttons.empty());
  gtk_widget_set_visible(reportRow_, m.offersReport);
  // The gap after the bar belongs between the bar and the buttons only.
  gtk_widget_set_margin_bottom(barBox_, m.buttons.empty() ? 0 : 22);
  gtk_widget_set_margin_bottom(detail_, (m.bar == BarMode::hidden && m.buttons.empty()) ? 0 : 14);

  gtk_widget_set_visible(details_, m.details);
  if (gtk_expander_get_expanded(GTK_EXPANDER(details_)) != m.detailsOpen) {
    rendering_ = true;
    gtk_expander_set_expanded(GTK_EXPANDER(details_), m.detailsOpen);
    rendering_ = false;
  }
  gtk_widget_set_visible(icon_, !(m.details && m.detailsOpen));

  gtk_widget_set_visible(panel_, !m.hidden);
  if (m.hidden) stopPulsing();

  if (m.focus && m.focusRequest != appliedFocus_ && !m.hidden) {
    appliedFocus_ = m.focusRequest;
    GtkWidget* target = buttons_[static_cast<int>(*m.focus)];
    if (root != nullptr && GTK_IS_WINDOW(root)) {
      gtk_window_set_default_widget(GTK_WINDOW(root), target);
    }
    gtk_widget_grab_focus(target);
  }
  describeDefault(m);
}

void ReadyViewWidget::describeDefault(const ReadyViewModel& m) {
  // The button Return presses carries the message, so a screen reader reads
  // it with the button that gets the focus. GTK 4.8 neither exposes a default
  // button nor turns a described-by relation into a description: give both.
  int which = m.focus ? static_cast<int>(*m.focus) : -1;
  if (which >= 0 && !gtk_widget_get_visible(buttons_[which])) which = -1;
  if (which == described_ && (which < 0 || m.detail == describedText_)) return;
  described_ = which;
  describedText_ = m.detail;
  for (int i = 0; i < kReadyButtonCount; ++i) {
    GtkAccessible* button = GTK_ACCESSIBLE(buttons_[i]);
    if (i == which) {
      gtk_accessible_update_property(button, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, m.detail.c_str(), -1);
    } else {
      gtk_accessible_reset_property(button, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    }
  }
}

bool ReadyViewWidget::escape() {
  GtkWidget* cancel = buttons_[static_cast<int>(ReadyButton::cancel)];
  if (!gtk_widget_get_visible(panel_) || !gtk_widget_get_visible(cancel)) return false;
  g_signal_emit_by_name(cancel, "clicked");
  return true;
}

}  // namespace quillory
