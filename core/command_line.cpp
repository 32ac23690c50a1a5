/*
 * Turns the argument list into one action and builds the texts for help and version. The parser
 * makes two passes: one looks for the self-test alone, the other collects flags and leaves at the
 * first unknown option. The flags are ranked only after the second pass. Nothing is printed here;
 * the caller gets strings.
 */
#include "core/command_line.h"

namespace quillory {

CommandLine parseCommandLine(const std::vector<std::string_view>& args) {
  // This pass covers args[0] too and does not stop at "--", so "-- --self-test" still selects the
  // self-test.
  for (std::string_view a : args) {
    if (a == "--self-test") return {CommandLine::Action::selfTest, {}};
  }
  bool help = false, version = false, report = false, optionsEnded = false;
  // Starts past the program name; an empty list skips the loop and ends in the default action,
  // run.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // The length is tested before a[0], so an empty argument is skipped without reading a
    // character it does not have.
    if (optionsEnded || a.size() < 2 || a[0] != '-') continue;  // "-" alone is a word
    if (a == "--") {
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      help = true;
    } else if (a == "--version") {
      version = true;
    } else if (a == "--report") {
      report = true;
    } else {
      // Returns at once, so "--help --bogus" is a usage error although help is already set.
      return {CommandLine::Action::usageError, std::string(a)};
    }
  }
  // Ranked after the loop, so the typed order does not matter: "--report --version" gives version.
  if (help) return {CommandLine::Action::help, {}};
  if (version) return {CommandLine::Action::version, {}};
  if (report) return {CommandLine::Action::report, {}};
  return {};
}

std::string usageText(std::string_view program) {
  std::string text = "Usage: ";
  text += program;
  // The raw string continues the line after the program name; its line breaks and spacing are
  // printed as they stand.
  text += R"( [OPTION]
Shows the Quillory board in a window of its own, setting up its local server
first when it is not running.

Options:
  -h, --help     print this help and exit
      --version  print the version and exit
      --self-test
                 run the built-in checks of the decision logic and exit
                 (0 when all pass, 1 otherwise)
      --report   print a problem report (versions, settings, the last lines
                 of the logs) for whoever helps you, and exit; it needs no
                 display and changes nothing

Environment:
  QUILLORY_SHELL_PORT           the board's port on 127.0.0.1 (1024-65535;
                                default 5055)
  QUILLORY_SHELL_STALL_SECONDS  stop a setup that writes no progress for this
                                many seconds (default 10 or 20 minutes a step)
  QUILLORY_DATA_HOME            the data folder (default
                                $XDG_DATA_HOME/quillory-desk)
  QUILLORY_WEBKIT_DIR           the folder of the web-view stores (default
                                $XDG_DATA_HOME)
  QUILLORY_WEBKIT_OLD_ID        the older window's store to copy the board's
                                settings from (default org.python.python)
  QUILLORY_SHELL_KEEP_SERVER    1: keep a running board older than the one
                                shipped, instead of setting it up again
  QUILLORY_DESK_TRACE           1: print what the user sees to standard error
  QUILLORY_DESK_DEVELOPER_TOOLS 1: offer Inspect Element in the page's menu

Exit status: 0 on a normal quit; 1 when the window cannot start or a self-test
check fails; 2 for a mistake on the command line.
See quillory-desk(1).
)";
  return text;
}

std::string versionText(std::string_view version) {
  std::string text = "quillory-desk ";
  text += version;
  text += '\n';
  return text;
}

}  // namespace quillory
