/*
 * Builds the update bar inside a revealer and puts it above whatever the window already holds. The
 * constructor does all the widget work and connects the signals; show and hide then only set texts
 * and the revealer's target state. Visibility follows in two steps: show makes the revealer
 * visible before it slides open, and the child-revealed handler hides it after it has slid shut.
 */
#include "platform/linux/gtk/update_banner.h"

#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/gtk_compat.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

void installCss() {
  // The provider applies to the whole display, so one installation serves any later banner too.
  static bool done = false;
  if (done) return;
  done = true;
  GtkCssProvider* css = gtk_css_provider_new();
  // The selection's colours: the theme's own accent in both styles, and a pair
  // it keeps readable.
  gtkcompat::loadCss(css,
                     ".quillory-update { background-color: @theme_selected_bg_color; color: "
                     "@theme_selected_fg_color; padding: 6px 6px 6px 12px; }\n"
                     ".quillory-update label { font-weight: 600; }\n"
                     ".quillory-update button.restart { color: @theme_selected_bg_color; background: "
                     "@theme_selected_fg_color; font-weight: 600; }\n"
                     ".quillory-update button.flat { color: @theme_selected_fg_color; }\n");
  // Needs an open default display, so GTK has to be initialized before a banner is made.
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display keeps its own reference to the provider.
  g_object_unref(css);
}

}  // namespace

UpdateBanner::UpdateBanner(GtkWindow* window, std::function<void()> restart) : pressed_(std::move(restart)) {
  installCss();
  // The alert role: a screen reader says the bar's text as it appears.
  GtkWidget* bar = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing", 12,
                                           "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT, nullptr));
  gtk_widget_add_css_class(bar, "quillory-update");
  label_ = gtk_label_new(nullptr);
  gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label_), 0);
  // The label takes the spare width, which pushes both buttons to the bar's end.
  gtk_widget_set_hexpand(label_, TRUE);
  restart_ = gtk_button_new();
  gtk_widget_add_css_class(restart_, "restart");
  gtk_widget_set_valign(restart_, GTK_ALIGN_CENTER);
  const std::string close = desktopTexts()(TextId::updateClose);
  GtkWidget* closer = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_add_css_class(closer, "flat");
  gtk_widget_set_valign(closer, GTK_ALIGN_CENTER);
  gtk_widget_set_tooltip_text(closer, close.c_str());
  // The button shows an icon alone, so a screen reader needs the text as its label; -1 ends the
  // property list.
  gtk_accessible_update_property(GTK_ACCESSIBLE(closer), GTK_ACCESSIBLE_PROPERTY_LABEL, close.c_str(), -1);
  gtk_box_append(GTK_BOX(bar), label_);
  gtk_box_append(GTK_BOX(bar), restart_);
  gtk_box_append(GTK_BOX(bar), closer);
  // Two ends are needed here: nullptr closes the list of labelling widgets, -1 the list of
  // relations.
  gtk_accessible_update_relation(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_RELATION_LABELLED_BY, label_, nullptr, -1);

  revealer_ = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer_), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  gtk_revealer_set_child(GTK_REVEALER(revealer_), bar);
  // Out of the tree a screen reader walks, and of the layout, until shown.
  gtk_widget_set_visible(revealer_, FALSE);

  GtkWidget* content = gtk_window_get_child(window);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), revealer_);
  if (content != nullptr) {
    // The window may hold the last reference to its child. This one keeps the child alive between
    // leaving the window and joining the box, which takes only a widget without a parent.
    g_object_ref(content);
    gtk_window_set_child(window, nullptr);
    gtk_widget_set_vexpand(content, TRUE);
    gtk_box_append(GTK_BOX(box), content);
    g_object_unref(content);
  }
  gtk_window_set_child(window, box);

  // The handlers hold a bare `this`, so the banner has to outlive any click on its buttons.
  // Pressing restart leaves the bar open.
  g_signal_connect_swapped(restart_, "clicked", G_CALLBACK(+[](UpdateBanner* self) {
                             trace::line("update-banner", "restart");
                             if (self->pressed_) self->pressed_();
                           }),
                           this);
  g_signal_connect_swapped(closer, "clicked", G_CALLBACK(+[](UpdateBanner* self) { self->hide(); }), this);
  // The bar leaves the layout once it has slid away.
  g_signal_connect(revealer_, "notify::child-revealed", G_CALLBACK(+[](GtkRevealer* r, GParamSpec*) {
                     // child-revealed changes at the end of a slide in either direction. The
                     // target state tells them apart, and a show() that comes during the slide out
                     // keeps the bar visible.
                     if (!gtk_revealer_get_reveal_child(r)) gtk_widget_set_visible(GTK_WIDGET(r), FALSE);
                   }),
                   nullptr);
}

void UpdateBanner::show(const std::string& message, const std::string& restart) {
  // Set as plain text, so a `<` or `&` in the message appears as it is.
  gtk_label_set_text(GTK_LABEL(label_), message.c_str());
  gtk_button_set_label(GTK_BUTTON(restart_), restart.c_str());
  // Visible first: a hidden revealer has no place in the layout to slide open in.
  gtk_widget_set_visible(revealer_, TRUE);
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), TRUE);
  trace::line("update-banner", message);
}

void UpdateBanner::hide() {
  if (!shown()) return;
  gtk_revealer_set_reveal_child(GTK_REVEALER(revealer_), FALSE);
  trace::line("update-banner", "hidden");
}

// Answers for the state asked for, not the animation: false as soon as hide() is called, while the
// bar is still sliding away. A second hide() then does nothing.
bool UpdateBanner::shown() const { return gtk_revealer_get_reveal_child(GTK_REVEALER(revealer_)); }

}  // namespace quillory
