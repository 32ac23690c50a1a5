#pragma once
// The few GTK calls whose successors arrived after GTK 4.8: the successor where
// the installed GTK has it, the 4.8 call otherwise. Nothing else in the front
// end asks which GTK it was built against.
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillory::gtkcompat {

void loadCss(GtkCssProvider* provider, const char* css);

// A modal message with OK (the default) and, when asked, Cancel. `done` gets
// true for OK; Cancel, Escape and closing the dialog give false.
void chooseOkCancel(GtkWindow* parent, const std::string& message, bool withCancel, std::function<void(bool)> done);
// A modal question with its detail, Cancel and the action's own button (the
// default); `done` gets true for the action alone.
void chooseAction(GtkWindow* parent, const std::string& message, const std::string& detail, const std::string& action,
                  std::function<void(bool)> done);

// Files (or folders) to open, modal on `parent`. `done` gets the local paths
// picked, or nothing when the user cancelled or picked nothing local.
using ChosenPaths = std::optional<std::vector<std::filesystem::path>>;
void chooseFiles(GtkWindow* parent, const std::string& title, bool folders, bool multiple,
                 std::function<void(ChosenPaths)> done);

// Where to save a new file, modal on `parent`, `name` suggested in the
// Documents folder. `done` gets the local path, or nothing when cancelled.
void chooseSaveFile(GtkWindow* parent, const std::string& title, const std::string& name,
                    std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace quillory::gtkcompat
