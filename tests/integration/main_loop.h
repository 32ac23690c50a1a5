#pragma once
// Running the real GLib main loop in tests: until a condition holds, with a
// safety limit that fails the test instead of hanging it.
#include <glib.h>

#include <chrono>
#include <functional>

namespace quillory::testing {

// Iterates the thread-default main context until `done()` is true or `limit`
// has passed; returns whether `done()` became true.
bool runUntil(const std::function<bool()>& done, std::chrono::duration<double> limit);

// Iterates the main context for `span`, whatever happens.
void runFor(std::chrono::duration<double> span);

// Seconds on the monotonic clock, for printing timings.
double monotonicSeconds();

}  // namespace quillory::testing
