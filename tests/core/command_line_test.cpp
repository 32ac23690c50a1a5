#include "core/command_line.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using A = CommandLine::Action;

TEST(CommandLine, Table) {
  struct Case {
    std::vector<std::string_view> args;
    A action;
    std::string bad;
  } cases[] = {
      {{"quillory-desk"}, A::run, ""},
      {{}, A::run, ""},
      {{"quillory-desk", "https://board.example/"}, A::run, ""},  // a launcher's word is not an option
      {{"quillory-desk", "-"}, A::run, ""},
      {{"quillory-desk", "--help"}, A::help, ""},
      {{"quillory-desk", "-h"}, A::help, ""},
      {{"quillory-desk", "--version"}, A::version, ""},
      {{"quillory-desk", "--version", "-h"}, A::help, ""},
      {{"quillory-desk", "--report"}, A::report, ""},
      {{"quillory-desk", "--report", "--version"}, A::version, ""},
      {{"quillory-desk", "--report", "--self-test"}, A::selfTest, ""},
      {{"quillory-desk", "--report=x"}, A::usageError, "--report=x"},
      {{"quillory-desk", "--", "--bogus"}, A::run, ""},  // after "--" only words
      {{"quillory-desk", "--bogus", "--help"}, A::usageError, "--bogus"},
      {{"quillory-desk", "--help", "-v"}, A::usageError, "-v"},
      {{"quillory-desk", "-hv"}, A::usageError, "-hv"},
      {{"quillory-desk", "--HELP"}, A::usageError, "--HELP"},
      {{"quillory-desk", "--version=1"}, A::usageError, "--version=1"},
      // the self-test switch is an exact match anywhere, argv[0] included, and wins
      {{"quillory-desk", "--bogus", "--self-test"}, A::selfTest, ""},
      {{"--self-test"}, A::selfTest, ""},
      {{"quillory-desk", "--", "--self-test"}, A::selfTest, ""},
      {{"quillory-desk", "--self-test=1"}, A::usageError, "--self-test=1"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (auto a : c.args) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    CommandLine line = parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.badOption, c.bad);
  }
}

}  // namespace
}  // namespace quillory
