#include "platform/linux/gtk/find_bar.h"

#include <libintl.h>

#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
// Counting goes no further: a longer page says "more than".
constexpr guint kMaxCount = 1000;

const char* text(const char* msgid) { return dgettext(kTextDomain, msgid); }

std::string formatted(const char* format, guint a, guint b) {
  char* s = g_strdup_printf(format, a, b);
  std::string out(s);
  g_free(s);
  return out;
}

GtkWidget* stepButton(const char* icon, const char* label) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(b, label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(b), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  gtk_widget_set_focus_on_click(b, FALSE);
  return b;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkOverlay* overlay)
    : view_(view), finder_(webkit_web_view_get_find_controller(view)) {
  entry_ = gtk_search_entry_new();
  const char* find = text("Find in page");
  g_object_set(entry_, "placeholder-text", find, nullptr);
  gtk_editable_set_width_chars(GTK_EDITABLE(entry_), 22);
  label_ = gtk_label_new(nullptr);
  gtk_widget_add_css_class(label_, "dim-label");
  gtk_label_set_width_chars(GTK_LABEL(label_), 9);
  gtk_label_set_xalign(GTK_LABEL(label_), 1);
  // A screen reader reads the entry by its name, and the count as its
  // description (set with each count in show(): GTK 4.18 does not follow a
  // described-by relation to a label whose text changes).
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_PROPERTY_LABEL, find, -1);
  GtkWidget* previous = stepButton("go-up-symbolic", text("Previous Match"));
  GtkWidget* next = stepButton("go-down-symbolic", text("Next Match"));
  // The search bar's own close button has no name a screen reader could read.
  GtkWidget* closer = stepButton("window-close-symbolic", text("Close Find Bar"));
  gtk_widget_add_css_class(closer, "flat");

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(box), entry_);
  gtk_box_append(GTK_BOX(box), label_);
  GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(steps, "linked");
  gtk_box_append(GTK_BOX(steps), previous);
  gtk_box_append(GTK_BOX(steps), next);
  gtk_box_append(GTK_BOX(box), steps);
  gtk_box_append(GTK_BOX(box), closer);

  bar_ = gtk_search_bar_new();
  g_object_ref_sink(bar_);
  gtk_search_bar_set_child(GTK_SEARCH_BAR(bar_), box);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_EDITABLE(entry_));
  gtk_widget_set_halign(bar_, GTK_ALIGN_END);
  gtk_widget_set_visible(bar_, FALSE);
  gtk_widget_set_valign(bar_, GTK_ALIGN_START);
  gtk_overlay_add_overlay(overlay, bar_);
  gtk_widget_insert_after(bar_, GTK_WIDGET(overlay), GTK_WIDGET(view_));

  g_signal_connect_swapped(entry_, "search-changed", G_CALLBACK(+[](FindBar* self) { self->search(); }), this);
  g_signal_connect_swapped(entry_, "activate", G_CALLBACK(+[](FindBar* self) { self->step(true); }), this);
  g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->step(true); }), this);
  g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) { self->step(false); }), this);
  g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(true); }), this);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(false); }), this);
  g_signal_connect_swapped(closer, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  // Shift+Enter: the entry itself knows Enter alone.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(
      keys, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) -> gboolean {
        if ((keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) || !(state & GDK_SHIFT_MASK)) return FALSE;
        static_cast<FindBar*>(self)->step(false);
        return TRUE;
      }),
      this);
  gtk_widget_add_controller(entry_, keys);
  // Closed by Escape, the close button or the status screen: the page gets the keys back.
  g_signal_connect_swapped(bar_, "notify::search-mode-enabled", G_CALLBACK(+[](FindBar* self) {
                             if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(self->bar_))) self->onClosed();
                           }),
                           this);
  // The status screen covering the page covers the search too.
  g_signal_connect_swapped(view_, "notify::can-target", G_CALLBACK(+[](FindBar* self) {
                             if (!gtk_widget_get_can_target(GTK_WIDGET(self->view_))) self->close();
                           }),
                           this);

  g_signal_connect_swapped(finder_, "found-text",
                           G_CALLBACK(+[](FindBar* self, guint matches) { self->onFound(matches); }), this);
  g_signal_connect_swapped(finder_, "failed-to-find-text", G_CALLBACK(+[](FindBar* self) { self->onNotFound(); }),
                           this);
  g_signal_connect_swapped(finder_, "counted-matches", G_CALLBACK(+[](FindBar* self, guint matches) {
                             self->matches_ = matches;
                             if (self->index_ > 0) self->onFound(0);
                           }),
                           this);
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(finder_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(bar_, this);
  if (GtkWidget* parent = gtk_widget_get_parent(bar_); parent != nullptr && GTK_IS_OVERLAY(parent))
    gtk_overlay_remove_overlay(GTK_OVERLAY(parent), bar_);
  g_object_unref(bar_);
}

void FindBar::go(FindStep how) {
  switch (how) {
    case FindStep::open: open(); return;
    case FindStep::next: step(true); return;
    case FindStep::previous: step(false); return;
  }
}

void FindBar::open() {
  const bool wasOpen = gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
  gtk_widget_set_visible(bar_, TRUE);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  if (wasOpen) return;
  trace::line("find", "opened");
  // Closing cleared the highlight: a text still there is searched again.
  search();
}

void FindBar::close() { gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE); }

void FindBar::onClosed() {
  // Out of the accessibility tree and the focus chain too, not just folded away.
  gtk_widget_set_visible(bar_, FALSE);
  webkit_find_controller_search_finish(finder_);
  matches_ = index_ = 0;
  show("");
  trace::line("find", "closed");
  GtkWidget* page = GTK_WIDGET(view_);
  if (gtk_widget_get_can_focus(page)) gtk_widget_grab_focus(page);
}

void FindBar::search() {
  const char* wanted = gtk_editable_get_text(GTK_EDITABLE(entry_));
  matches_ = index_ = 0;
  if (wanted == nullptr || *wanted == '\0') {
    webkit_find_controller_search_finish(finder_);
    show("");
    return;
  }
  webkit_find_controller_count_matches(finder_, wanted, kOptions, kMaxCount);
  webkit_find_controller_search(finder_, wanted, kOptions, kMaxCount);
}

void FindBar::step(bool forward) {
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_))) open();
  const char* wanted = gtk_editable_get_text(GTK_EDITABLE(entry_));
  if (wanted == nullptr || *wanted == '\0' || matches_ == 0) return;
  // The index moves now: WebKit reports the match found, not which one it is.
  if (matches_ != G_MAXUINT) {
    index_ = forward ? (index_ >= matches_ ? 1 : index_ + 1) : (index_ <= 1 ? matches_ : index_ - 1);
  }
  (forward ? webkit_find_controller_search_next : webkit_find_controller_search_previous)(finder_);
}

void FindBar::onFound(guint matches) {
  if (index_ == 0) index_ = 1;  // a new search starts at the first match
  if (matches_ == 0 && matches > 0) matches_ = matches;
  if (matches_ == 0 || index_ == 0) return;
  if (matches_ == G_MAXUINT) {
    // TRANSLATORS: the current match, and how many the page is known to have at least.
    show(formatted(text("%1$u of more than %2$u"), index_, kMaxCount));
  } else {
    // TRANSLATORS: the current match and how many the page has: "2 of 5".
    show(formatted(dngettext(kTextDomain, "%1$u of %2$u", "%1$u of %2$u", matches_), index_, matches_));
  }
}

void FindBar::onNotFound() {
  matches_ = index_ = 0;
  show(text("Not found"));
}

void FindBar::show(const std::string& label) {
  if (label == gtk_label_get_text(GTK_LABEL(label_))) return;
  gtk_label_set_text(GTK_LABEL(label_), label.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry_), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, label.c_str(), -1);
  if (!label.empty()) trace::line("find", label);
}

}  // namespace quillory
