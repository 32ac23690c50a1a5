// The page's alerts, confirmations, prompts, file pickers and leave-this-page
// questions, answered by the controller.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gtk/board_page_requests.h"
#include "platform/linux/gtk/trace.h"

namespace quillory {

// Puts a page's script dialogs and file choosers to the delegate and carries its answers back to
// WebKit. Except for the leave-page question, which is answered on the spot, the answer comes
// through a callback that may run after the handler has returned. So a reference is taken before
// asking and dropped as the callback's last step; each callback must therefore run exactly once,
// or the object leaks or is released twice.
gboolean runScriptDialog(BoardViewDelegate& delegate, WebKitScriptDialog* dialog) {
  const char* message = webkit_script_dialog_get_message(dialog);
  std::string text = message != nullptr ? message : "";
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      webkit_script_dialog_ref(dialog);
      delegate.runAlert(text, [dialog] {
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_ref(dialog);
      delegate.runConfirm(text, [dialog](bool ok) {
        // The answer goes in before the close, which ends the dialog with whatever it holds by
        // then.
        webkit_script_dialog_confirm_set_confirmed(dialog, ok);
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
      webkit_script_dialog_ref(dialog);
      delegate.runPrompt(text, std::string(def != nullptr ? def : ""), [dialog](std::optional<std::string> answer) {
        // Not setting a text is what the page sees as null.
        if (answer) webkit_script_dialog_prompt_set_text(dialog, answer->c_str());
        webkit_script_dialog_close(dialog);
        webkit_script_dialog_unref(dialog);
      });
      return TRUE;
    }
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: {
      // No reference or close here: the verdict is set before the handler returns.
      const bool leave = delegate.decideLeavePage();
      trace::line("leave-page", leave ? "allowed" : "refused");
      webkit_script_dialog_confirm_set_confirmed(dialog, leave);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean runFileChooser(BoardViewDelegate& delegate, WebKitFileChooserRequest* request) {
  g_object_ref(request);
  bool multiple = webkit_file_chooser_request_get_select_multiple(request);
  // WebKitGTK does not say whether the input takes folders (webkitdirectory).
  delegate.runOpenPanel(multiple, false, [request](std::optional<std::vector<std::filesystem::path>> files) {
    // An empty selection counts as a cancel, just like no selection.
    if (files && !files->empty()) {
      std::vector<const char*> list;
      // These pointers borrow from the paths in `files`, which outlive the call below.
      for (const auto& f : *files) list.push_back(f.c_str());
      // WebKit expects a null-terminated array: two files make three entries.
      list.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, list.data());
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  });
  return TRUE;
}

}  // namespace quillory
