#pragma once
// The diagnostic trace (platform/linux/glib/trace_line.h), and what of it needs GTK.
#include "platform/linux/glib/trace_line.h"

namespace quillory::trace {

// From now on, "focus dialog" each time a window over another (a dialog) gets
// the keyboard: a test's keys sent before that are lost.
void watchDialogFocus();

}  // namespace quillory::trace
