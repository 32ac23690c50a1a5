// The desktop front end as a module: main opens it only to show the window.
#include "platform/linux/gtk/desktop_app.h"
#include "platform/linux/gtk/problem_report_port.h"

extern "C" __attribute__((visibility("default"))) int quillory_desk_run(int argc, char** argv) {
  return quillory::runDesktopApp(argc, argv);
}

// --report: the toolkits' versions need no display.
extern "C" __attribute__((visibility("default"))) int quillory_desk_report() { return quillory::printProblemReport(); }
