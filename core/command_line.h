#pragma once
// What the command line asks for. Decided before anything else exists, so that
// --help, --version and a mistyped option need no display and start nothing.
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

struct CommandLine {
  enum class Action { run, selfTest, help, version, usageError, report };
  Action action = Action::run;
  std::string badOption;  // usageError: the option as it was typed
};

// `args` is argv, argv[0] included. --self-test anywhere wins (an exact match
// of any argument); then an unknown option; then --help/-h; then --version;
// then --report.
// Words that are not options (a launcher's file or URL) are ignored, as the
// desktop file passes none.
CommandLine parseCommandLine(const std::vector<std::string_view>& args);

// The texts printed for --help and --version; `program` is how it was started.
std::string usageText(std::string_view program);
std::string versionText(std::string_view version);

}  // namespace quillory
