#pragma once
// Diagnostic trace: with QUILLORY_DESK_TRACE=1 the desktop front end prints
// what the user would see (status screen changes, pages handed to the system,
// downloads) and the steps of its launch to standard error, one
// "quillory-trace: " line each. Tests read it. QUILLORY_DESK_TRACE=monotonic
// prints the same lines, each led by "@MS " (CLOCK_MONOTONIC in milliseconds),
// for a reader that must place them in time however late it reads them.
#include <string_view>

namespace quillory::trace {

bool enabled();
void line(std::string_view kind, std::string_view text);

}  // namespace quillory::trace
