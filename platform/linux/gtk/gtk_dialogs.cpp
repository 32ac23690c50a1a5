#include "platform/linux/gtk/gtk_dialogs.h"

#include "platform/linux/glib/desktop_texts.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {
namespace {

// One answer per dialog: the response handler runs once, then the dialog goes.
struct Pending {
  std::function<void(int response, GtkWidget* dialog)> answer;
  GtkWidget* entry = nullptr;
};

GtkWidget* messageDialog(GtkWindow* parent, const std::string& message, bool withCancel) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), desktopTexts()(TextId::appName).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), desktopTexts()(TextId::buttonOK).c_str(), GTK_RESPONSE_OK);
  if (withCancel)
    gtk_dialog_add_button(GTK_DIALOG(dialog), desktopTexts()(TextId::buttonCancel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return dialog;
}

void run(GtkWidget* dialog, Pending* pending) {
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     auto* p = static_cast<Pending*>(data);
                     // Disconnect first: destroying the dialog must not answer again.
                     g_signal_handlers_disconnect_by_data(d, data);
                     auto answer = std::move(p->answer);
                     answer(response, GTK_WIDGET(d));
                     delete p;
                     gtk_window_destroy(GTK_WINDOW(d));
                   }),
                   pending);
  trace::line("dialog", gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "");
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

GtkWindow* GtkDialogs::parent() const {
  if (window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_))) return window_;
  return nullptr;
}

void GtkDialogs::alert(const std::string& message, std::function<void()> done) {
  GtkWidget* dialog = messageDialog(parent(), message, false);
  run(dialog, new Pending{[done = std::move(done)](int, GtkWidget*) { done(); }});
}

void GtkDialogs::confirm(const std::string& message, std::function<void(bool)> done) {
  GtkWidget* dialog = messageDialog(parent(), message, true);
  run(dialog, new Pending{[done = std::move(done)](int r, GtkWidget*) { done(r == GTK_RESPONSE_OK); }});
}

void GtkDialogs::prompt(const std::string& message, const std::string& defaultText,
                        std::function<void(std::optional<std::string>)> done) {
  GtkWidget* dialog = messageDialog(parent(), message, true);
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), defaultText.c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_widget_set_size_request(entry, 300, 24);
  gtk_box_append(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), entry);
  auto* pending = new Pending{};
  pending->entry = entry;
  pending->answer = [done = std::move(done), entry](int r, GtkWidget*) {
    if (r == GTK_RESPONSE_OK) {
      done(std::string(gtk_editable_get_text(GTK_EDITABLE(entry))));
    } else {
      done(std::nullopt);
    }
  };
  run(dialog, pending);
  gtk_widget_grab_focus(entry);
}

void GtkDialogs::openPanel(const OpenPanelOptions& options,
                           std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  // GTK chooses files or folders, not both: folders only when asked for.
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.message.c_str(), window_,
      options.allowsDirectories ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options.allowsMultipleSelection);
  auto* held = new std::function<void(std::optional<std::vector<std::filesystem::path>>)>(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     auto* cb = static_cast<std::function<void(std::optional<std::vector<std::filesystem::path>>)>*>(data);
                     g_signal_handlers_disconnect_by_data(d, data);
                     std::optional<std::vector<std::filesystem::path>> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       std::vector<std::filesystem::path> paths;
                       GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d));
                       for (guint i = 0, n = g_list_model_get_n_items(files); i < n; ++i) {
                         auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
                         if (char* p = g_file_get_path(file)) {
                           paths.emplace_back(p);
                           g_free(p);
                         }
                         g_object_unref(file);
                       }
                       g_object_unref(files);
                       if (!paths.empty()) chosen = std::move(paths);
                     }
                     auto answer = std::move(*cb);
                     delete cb;
                     answer(std::move(chosen));
                     g_object_unref(d);
                   }),
                   held);
  trace::line("dialog", options.message);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace quillory
