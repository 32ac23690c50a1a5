/*
 * Puts the app's messages, questions, text prompt and file chooser on screen as GTK dialogs and
 * passes each answer to the caller's `done` callback. Alerts, confirmations, action questions and
 * the chooser are handed to gtkcompat; the text prompt is a window built here around a
 * heap-allocated Prompt. The window owns that Prompt, and its buttons, its close request and its
 * destruction all go through Prompt::answer, so whichever comes first decides the result and the
 * later ones do nothing.
 */
#include "platform/linux/gtk/gtk_dialogs.h"

#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/gtk_compat.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

// The prompt is a window of our own on every GTK: GtkMessageDialog with an
// entry is gone from GTK 4.10 on, and GtkAlertDialog has no entry. It answers
// once: OK (or Return) with the text; Cancel, Escape or closing with nothing.
struct Prompt {
  std::function<void(std::optional<std::string>)> done;
  GtkWidget* window = nullptr;
  GtkWidget* entry = nullptr;

  // `done` is emptied before the call, so a second answer, even one made from inside the callback,
  // finds nothing to run. After OK with "abc", the callback gets "abc"; the window's destruction
  // then calls answer(nullopt), which has no effect.
  void answer(std::optional<std::string> text) {
    auto answer = std::move(done);
    done = nullptr;
    if (answer) answer(std::move(text));
  }
};

// The answer must come before the destroy: destroying the window can free `p`, so nothing may
// touch `p` afterwards.
void closePrompt(Prompt* p, std::optional<std::string> text) {
  p->answer(std::move(text));
  gtk_window_destroy(GTK_WINDOW(p->window));  // frees p with the window
}

GtkWidget* promptButton(const char* label, Prompt* p, bool ok) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(
      button, "clicked",
      ok ? G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* p = static_cast<Prompt*>(data);
        // The text is copied out here because GTK's string belongs to the entry, which goes away
        // with the window.
        closePrompt(p, std::string(gtk_editable_get_text(GTK_EDITABLE(p->entry))));
      })
         : G_CALLBACK(+[](GtkButton*, gpointer data) { closePrompt(static_cast<Prompt*>(data), std::nullopt); }),
      p);
  return button;
}

}  // namespace

GtkWindow* GtkDialogs::parent() const {
  // Looked up anew for each dialog, since closing the board's window only hides it and the pointer
  // stays set.
  if (window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_))) return window_;
  return nullptr;
}

void GtkDialogs::alert(const std::string& message, std::function<void()> done) {
  trace::line("dialog", desktopTexts()(TextId::appName));
  // An alert has one outcome, so the flag is dropped: OK and Escape both run `done`.
  gtkcompat::chooseOkCancel(parent(), message, false, [done = std::move(done)](bool) { done(); });
}

void GtkDialogs::confirm(const std::string& message, std::function<void(bool)> done) {
  trace::line("dialog", desktopTexts()(TextId::appName));
  gtkcompat::chooseOkCancel(parent(), message, true, std::move(done));
}

void GtkDialogs::ask(const ActionQuestion& question, std::function<void(bool)> done) {
  trace::line("dialog", question.question);
  gtkcompat::chooseAction(parent(), question.question, question.detail, question.action, std::move(done));
}

void GtkDialogs::prompt(const std::string& message, const std::string& defaultText,
                        std::function<void(std::optional<std::string>)> done) {
  // Lives on the heap because prompt() returns while the window is still open; from the
  // set_data_full call on, the window owns it.
  auto* p = new Prompt{std::move(done)};
  p->window = gtk_window_new();
  GtkWindow* window = GTK_WINDOW(p->window);
  gtk_window_set_title(window, desktopTexts()(TextId::appName).c_str());
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_transient_for(window, parent());
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  g_object_set_data_full(
      G_OBJECT(window), "quillory-prompt", p, +[](gpointer data) {
        auto* p = static_cast<Prompt*>(data);
        p->answer(std::nullopt);  // destroyed unanswered, e.g. with its parent
        delete p;
      });
  // Answers as soon as the user closes the window; returning FALSE lets GTK go on to destroy it,
  // which frees the Prompt.
  g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     static_cast<Prompt*>(data)->answer(std::nullopt);
                     return FALSE;
                   }),
                   p);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  GtkWidget* label = gtk_label_new(message.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 50);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_append(GTK_BOX(box), label);
  p->entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(p->entry), defaultText.c_str());
  // Return in the entry activates the window's default widget, which is set to the OK button
  // below.
  gtk_entry_set_activates_default(GTK_ENTRY(p->entry), TRUE);
  gtk_widget_set_size_request(p->entry, 300, -1);
  gtk_box_append(GTK_BOX(box), p->entry);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* ok = promptButton(desktopTexts()(TextId::buttonOK).c_str(), p, true);
  gtk_widget_add_css_class(ok, "suggested-action");
  gtk_box_append(GTK_BOX(buttons), promptButton(desktopTexts()(TextId::buttonCancel).c_str(), p, false));
  gtk_box_append(GTK_BOX(buttons), ok);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);
  gtk_window_set_default_widget(window, ok);

  // Escape runs the window's own close action, so it takes the same close-request path as the
  // title bar and answers with nothing.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(p->window, keys);

  trace::line("dialog", desktopTexts()(TextId::appName));
  gtk_window_present(window);
  gtk_widget_grab_focus(p->entry);
}

void GtkDialogs::openPanel(const OpenPanelOptions& options,
                           std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  trace::line("dialog", options.message);
  // GTK chooses files or folders, not both: folders only when asked for.
  gtkcompat::chooseFiles(window_, options.message, options.allowsDirectories, options.allowsMultipleSelection,
                         std::move(done));
}

}  // namespace quillory
