#pragma once
namespace quillory {
// Runs every check, prints one line each and a summary; returns 0 or 1.
int selfTest();
}  // namespace quillory
