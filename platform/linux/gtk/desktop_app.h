#pragma once
namespace quillory {
// Runs Quillory Desk as a GTK application; returns the process's exit status.
int runDesktopApp(int argc, char** argv);
}  // namespace quillory
