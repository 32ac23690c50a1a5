// Quillory Desk entry point: the self-test, or the desktop application.
#include <cstdio>
#include <string>
#include <string_view>

#ifdef QUILLORY_WITH_GUI
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#endif

#include "build_info.h"
#include "core/command_line.h"
#include "selftest/self_test.h"

#ifdef QUILLORY_GUI_LINKED
extern "C" int quillory_desk_run(int argc, char** argv);
extern "C" int quillory_desk_report();
#endif

#if defined(QUILLORY_WITH_GUI) && !defined(QUILLORY_GUI_LINKED)
namespace {

// The front end links GTK and WebKit; the executable does not, so that the
// self-test maps neither. It is found relative to the executable, as every
// other part of the relocatable bundle is.
// `report`: the module's --report entry point instead of the window's.
int runDesktopModule(int argc, char** argv, bool report = false) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "quillory-desk: cannot find its own executable: %s\n", ec.message().c_str());
    return 1;
  }
  const std::filesystem::path dir = exe.parent_path();
  std::string error;
  for (const std::filesystem::path& candidate : {dir / QUILLORY_GUI_MODULE, dir / "quillory-desk-gui.so"}) {
    if (::access(candidate.c_str(), R_OK) != 0) {
      // A module that is there but cannot be read (a folder without the
      // search bit for this user) is named with its reason, not as missing.
      if (errno != ENOENT && errno != ENOTDIR && error.empty())
        error = candidate.lexically_normal().string() + ": " + std::strerror(errno);
      continue;
    }
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      error = why != nullptr ? why : candidate.string();
      break;
    }
    void* entry = ::dlsym(module, report ? "quillory_desk_report" : "quillory_desk_run");
    if (entry == nullptr) {
      error = candidate.string() + ": no entry point";
      break;
    }
    // The module stays loaded until exit.
    if (report) return reinterpret_cast<int (*)()>(entry)();
    return reinterpret_cast<int (*)(int, char**)>(entry)(argc, argv);
  }
  if (error.empty()) error = (dir / QUILLORY_GUI_MODULE).lexically_normal().string() + ": not found";
  std::fprintf(stderr, "quillory-desk: the desktop front end could not be loaded: %s\n", error.c_str());
  return 1;
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // Before anything else exists: none of these needs a display or starts anything.
  const quillory::CommandLine line = quillory::parseCommandLine({argv, argv + argc});
  std::string_view invoked = argc > 0 ? argv[0] : "";
  invoked = invoked.substr(invoked.find_last_of('/') + 1);
  const std::string program = invoked.empty() ? "quillory-desk" : std::string(invoked);
  switch (line.action) {
    case quillory::CommandLine::Action::selfTest: return quillory::selfTest();
    case quillory::CommandLine::Action::help:
      std::fputs(quillory::usageText(program).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case quillory::CommandLine::Action::version:
      std::fputs(quillory::versionText(QUILLORY_BUILD_VERSION).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case quillory::CommandLine::Action::usageError:
      std::fprintf(stderr, "%s: unknown option '%s'\nTry '%s --help' for more information.\n", program.c_str(),
                   line.badOption.c_str(), program.c_str());
      return 2;
    case quillory::CommandLine::Action::report:
#if defined(QUILLORY_GUI_LINKED)
      return quillory_desk_report();
#elif defined(QUILLORY_WITH_GUI)
      return runDesktopModule(argc, argv, true);
#else
      std::fprintf(stderr, "quillory-desk: this build has no desktop front end to report on.\n");
      return 2;
#endif
    case quillory::CommandLine::Action::run: break;
  }
#if defined(QUILLORY_GUI_LINKED)
  return quillory_desk_run(argc, argv);
#elif defined(QUILLORY_WITH_GUI)
  return runDesktopModule(argc, argv);
#else
  std::fprintf(stderr, "quillory-desk: this build has no desktop front end; only --self-test runs.\n");
  return 2;
#endif
}
