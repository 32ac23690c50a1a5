#pragma once
// Diagnostic trace: with QUILLORY_DESK_TRACE=1 the desktop front end prints
// what the user would see (status screen changes, pages handed to the system,
// downloads) to standard error, one "quillory-trace: " line each. Tests read it.
#include <string_view>

namespace quillory::trace {

bool enabled();
void line(std::string_view kind, std::string_view text);

// From now on, "focus dialog" each time a window over another (a dialog) gets
// the keyboard: a test's keys sent before that are lost.
void watchDialogFocus();

}  // namespace quillory::trace
