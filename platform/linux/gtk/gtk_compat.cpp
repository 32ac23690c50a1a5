// This unit alone may use what the installed GTK offers beyond 4.8: the rest of
// the tree is held to 4.8's API, so Debian 12 keeps building.
#undef GDK_VERSION_MAX_ALLOWED
#include "platform/linux/gtk/gtk_compat.h"

#include "platform/linux/glib/desktop_texts.h"

namespace quillory::gtkcompat {
namespace {

// Moves a callback or request to the heap so that it outlives the call that opens a dialog and can
// travel as a gpointer. T is deduced from the argument, so hold(std::move(done)) on a
// std::function<void(bool)> makes a pointer to exactly that type. Each hold() needs one take()
// later: nothing else here frees the object.
template <typename T>
T* hold(T value) {
  return new T(std::move(value));
}

// Takes back what hold() handed to a callback: runs once, then it is gone.
template <typename T>
T take(gpointer data) {
  // The cast is unchecked: T has to be spelled as the very type hold() deduced.
  auto* held = static_cast<T*>(data);
  T value = std::move(*held);
  // Freed before the caller gets the value, so the answer runs from a local copy and the gpointer
  // is dangling from here on.
  delete held;
  return value;
}

// Only borrows `file`: the caller still has to release it. Null, which is what a cancelled dialog
// yields, adds nothing.
void addPath(GFile* file, std::vector<std::filesystem::path>& paths) {
  if (file == nullptr) return;
  if (char* p = g_file_get_path(file)) {  // nothing for a file that is not local
    paths.emplace_back(p);
    g_free(p);
  }
}

// Turns an empty list into "nothing chosen", so code that receives ChosenPaths from here finds at
// least one path whenever it holds a value.
ChosenPaths nonEmpty(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return std::nullopt;
  return paths;
}

// Takes over the caller's reference to `files` and drops it at the end; null means nothing was
// chosen. Files without a local path are skipped: three picked with one of them remote give two
// paths, and if none is local the result is the same as a cancel.
ChosenPaths pathsOf(GListModel* files) {
  std::vector<std::filesystem::path> paths;
  if (files == nullptr) return std::nullopt;
  for (guint i = 0, n = g_list_model_get_n_items(files); i < n; ++i) {
    // Each item comes with a reference of its own, released below once its path is copied.
    auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
    addPath(file, paths);
    g_object_unref(file);
  }
  g_object_unref(files);
  return nonEmpty(std::move(paths));
}

}  // namespace

// The choice is made by the GTK headers at build time, not by the library found at run time. In
// the older call, -1 says that `css` ends at its null byte.
void loadCss(GtkCssProvider* provider, const char* css) {
#if GTK_CHECK_VERSION(4, 12, 0)
  gtk_css_provider_load_from_string(provider, css);
#else
  gtk_css_provider_load_from_data(provider, css, -1);
#endif
}

#if GTK_CHECK_VERSION(4, 10, 0)  // GtkAlertDialog, GtkFileDialog

// Buttons are known by their index: OK is 0 and Cancel, if shown, is 1. `done` runs later from the
// main loop, with true for index 0 alone.
void chooseOkCancel(GtkWindow* parent, const std::string& message, bool withCancel, std::function<void(bool)> done) {
  const std::string ok = desktopTexts()(TextId::buttonOK), cancel = desktopTexts()(TextId::buttonCancel);
  const char* const okCancel[] = {ok.c_str(), cancel.c_str(), nullptr};
  const char* const okOnly[] = {ok.c_str(), nullptr};
  // The message goes in as an argument, not as the format, so a percent sign in it is shown as it
  // is.
  GtkAlertDialog* dialog = gtk_alert_dialog_new("%s", message.c_str());
  gtk_alert_dialog_set_buttons(dialog, withCancel ? okCancel : okOnly);
  gtk_alert_dialog_set_default_button(dialog, 0);
  // With OK alone, OK is also the cancel button, so Escape gives index 0 and answers true.
  gtk_alert_dialog_set_cancel_button(dialog, withCancel ? 1 : 0);
  gtk_alert_dialog_set_modal(dialog, TRUE);
  gtk_alert_dialog_choose(
      dialog, parent, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto answer = take<std::function<void(bool)>>(data);
        // -1 (an error) when the dialog went away unanswered.
        int button = gtk_alert_dialog_choose_finish(GTK_ALERT_DIALOG(source), result, nullptr);
        answer(button == 0);
      },
      hold(std::move(done)));
  g_object_unref(dialog);  // the pending choice keeps its own reference
}

// Asks before a named action. Cancel comes first here, the reverse of chooseOkCancel: index 0 is
// Cancel and 1 the action, so the default button, the cancel button and the test in the callback
// all depend on the order of `buttons`. Both 0 and -1 answer false.
void chooseAction(GtkWindow* parent, const std::string& message, const std::string& detail, const std::string& action,
                  std::function<void(bool)> done) {
  const std::string cancel = desktopTexts()(TextId::buttonCancel);
  const char* const buttons[] = {cancel.c_str(), action.c_str(), nullptr};
  GtkAlertDialog* dialog = gtk_alert_dialog_new("%s", message.c_str());
  gtk_alert_dialog_set_detail(dialog, detail.c_str());
  gtk_alert_dialog_set_buttons(dialog, buttons);
  gtk_alert_dialog_set_default_button(dialog, 1);
  gtk_alert_dialog_set_cancel_button(dialog, 0);
  gtk_alert_dialog_set_modal(dialog, TRUE);
  gtk_alert_dialog_choose(
      dialog, parent, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto answer = take<std::function<void(bool)>>(data);
        answer(gtk_alert_dialog_choose_finish(GTK_ALERT_DIALOG(source), result, nullptr) == 1);
      },
      hold(std::move(done)));
  g_object_unref(dialog);
}

namespace {
// Remembers which of the four dialog calls was started, since each has to be completed by its own
// finish function.
enum class Pick { file, files, folder, folders };

// Carries the kind along with the answer, because one callback, picked(), serves all four calls.
struct PickRequest {
  Pick pick;
  std::function<void(ChosenPaths)> done;
};

// Completes the call that chooseFiles started and passes the result on. The single kinds return
// one GFile, released here; the multiple kinds return a list, which pathsOf() releases.
void picked(GObject* source, GAsyncResult* result, gpointer data) {
  auto request = take<PickRequest>(data);
  auto* dialog = GTK_FILE_DIALOG(source);
  // Cancelled or dismissed: an error and no files, which is "nothing chosen".
  ChosenPaths chosen;
  switch (request.pick) {
    case Pick::file:
    case Pick::folder: {
      GFile* file = request.pick == Pick::file ? gtk_file_dialog_open_finish(dialog, result, nullptr)
                                               : gtk_file_dialog_select_folder_finish(dialog, result, nullptr);
      std::vector<std::filesystem::path> paths;
      addPath(file, paths);
      if (file != nullptr) g_object_unref(file);
      chosen = nonEmpty(std::move(paths));
      break;
    }
    case Pick::files: chosen = pathsOf(gtk_file_dialog_open_multiple_finish(dialog, result, nullptr)); break;
    case Pick::folders:
      chosen = pathsOf(gtk_file_dialog_select_multiple_folders_finish(dialog, result, nullptr));
      break;
  }
  request.done(std::move(chosen));
}
}  // namespace

// Opens one of four dialogs and returns at once; picked() calls `done` later, with no value if the
// user cancels.
void chooseFiles(GtkWindow* parent, const std::string& title, bool folders, bool multiple,
                 std::function<void(ChosenPaths)> done) {
  GtkFileDialog* dialog = gtk_file_dialog_new();
  gtk_file_dialog_set_title(dialog, title.c_str());
  gtk_file_dialog_set_modal(dialog, TRUE);
  // For example, folders = true with multiple = false gives Pick::folder, and both false give
  // Pick::file.
  Pick pick = folders ? (multiple ? Pick::folders : Pick::folder) : (multiple ? Pick::files : Pick::file);
  // Exactly one of the calls below receives the request, and picked() frees it. The switch reads
  // the local `pick`, not the request.
  auto* request = hold(PickRequest{pick, std::move(done)});
  switch (pick) {
    case Pick::file: gtk_file_dialog_open(dialog, parent, nullptr, picked, request); break;
    case Pick::files: gtk_file_dialog_open_multiple(dialog, parent, nullptr, picked, request); break;
    case Pick::folder: gtk_file_dialog_select_folder(dialog, parent, nullptr, picked, request); break;
    case Pick::folders: gtk_file_dialog_select_multiple_folders(dialog, parent, nullptr, picked, request); break;
  }
  g_object_unref(dialog);
}

#else  // GTK 4.8

// The same contract built on GtkMessageDialog, which reports response ids instead of button
// indexes. Any response but OK, such as closing the window, answers false.
void chooseOkCancel(GtkWindow* parent, const std::string& message, bool withCancel, std::function<void(bool)> done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), desktopTexts()(TextId::appName).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), desktopTexts()(TextId::buttonOK).c_str(), GTK_RESPONSE_OK);
  if (withCancel)
    gtk_dialog_add_button(GTK_DIALOG(dialog), desktopTexts()(TextId::buttonCancel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     // Disconnect first: destroying the dialog must not answer again.
                     g_signal_handlers_disconnect_by_data(d, data);
                     // Comes after the disconnect, which finds the handler by the address in
                     // `data`; take() then frees what is there.
                     auto answer = take<std::function<void(bool)>>(data);
                     answer(response == GTK_RESPONSE_OK);
                     gtk_window_destroy(GTK_WINDOW(d));
                   }),
                   hold(std::move(done)));
  gtk_window_present(GTK_WINDOW(dialog));
}

// The action button reports GTK_RESPONSE_OK whatever its label says, so the handler needs no
// knowledge of `action`.
void chooseAction(GtkWindow* parent, const std::string& message, const std::string& detail, const std::string& action,
                  std::function<void(bool)> done) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), desktopTexts()(TextId::appName).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), desktopTexts()(TextId::buttonCancel).c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), action.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     g_signal_handlers_disconnect_by_data(d, data);
                     auto answer = take<std::function<void(bool)>>(data);
                     answer(response == GTK_RESPONSE_OK);
                     gtk_window_destroy(GTK_WINDOW(d));
                   }),
                   hold(std::move(done)));
  gtk_window_present(GTK_WINDOW(dialog));
}

// One chooser covers all four kinds: `folders` picks its action and `multiple` is a property. The
// null labels leave GTK's default button texts.
void chooseFiles(GtkWindow* parent, const std::string& title, bool folders, bool multiple,
                 std::function<void(ChosenPaths)> done) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent, folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     g_signal_handlers_disconnect_by_data(d, data);
                     auto answer = take<std::function<void(ChosenPaths)>>(data);
                     // Stays without a value unless the user accepts, so cancelling and closing
                     // look alike to `done`.
                     ChosenPaths chosen;
                     if (response == GTK_RESPONSE_ACCEPT)
                       chosen = pathsOf(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(d)));
                     answer(std::move(chosen));
                     // Drops the reference from gtk_file_chooser_native_new. It is held until the
                     // response because, unlike a window, a native chooser is not kept alive by
                     // GTK.
                     g_object_unref(d);
                   }),
                   hold(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

#endif

namespace {
using SavedPath = std::function<void(std::optional<std::filesystem::path>)>;

// Takes over the caller's reference to `file`. Gives no value for null or for a file without a
// local path; otherwise the list holds exactly one entry.
std::optional<std::filesystem::path> localPath(GFile* file) {
  std::vector<std::filesystem::path> paths;
  addPath(file, paths);
  if (file != nullptr) g_object_unref(file);
  if (paths.empty()) return std::nullopt;
  return paths.front();
}

// The lookup returns null where no documents folder is configured, and the home folder stands in.
// The caller owns the returned GFile.
GFile* documentsFolder() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  return g_file_new_for_path(documents != nullptr ? documents : g_get_home_dir());
}
}  // namespace

#if GTK_CHECK_VERSION(4, 10, 0)

// Asks only for a place to save: nothing is written here. `name` and the documents folder are
// starting suggestions the user can change, and `done` gets no value on cancel or for a place that
// is not local.
void chooseSaveFile(GtkWindow* parent, const std::string& title, const std::string& name, SavedPath done) {
  GtkFileDialog* dialog = gtk_file_dialog_new();
  gtk_file_dialog_set_title(dialog, title.c_str());
  gtk_file_dialog_set_modal(dialog, TRUE);
  gtk_file_dialog_set_initial_name(dialog, name.c_str());
  GFile* folder = documentsFolder();
  gtk_file_dialog_set_initial_folder(dialog, folder);
  g_object_unref(folder);
  gtk_file_dialog_save(
      dialog, parent, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto answer = take<SavedPath>(data);
        answer(localPath(gtk_file_dialog_save_finish(GTK_FILE_DIALOG(source), result, nullptr)));
      },
      hold(std::move(done)));
  g_object_unref(dialog);
}

#else  // GTK 4.8

// Same outcome through the native chooser, which lives until its response handler has answered.
void chooseSaveFile(GtkWindow* parent, const std::string& title, const std::string& name, SavedPath done) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GFile* folder = documentsFolder();
  // The null error argument makes the start folder optional: if it cannot be set, the chooser
  // still opens.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder, nullptr);
  g_object_unref(folder);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, int response, gpointer data) {
                     g_signal_handlers_disconnect_by_data(d, data);
                     auto answer = take<SavedPath>(data);
                     std::optional<std::filesystem::path> chosen;
                     if (response == GTK_RESPONSE_ACCEPT)
                       chosen = localPath(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d)));
                     answer(std::move(chosen));
                     // Last use of the chooser: its file was read above, before this reference
                     // goes.
                     g_object_unref(d);
                   }),
                   hold(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

#endif

}  // namespace quillory::gtkcompat
