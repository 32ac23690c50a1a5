#include <gtest/gtest.h>

#include "core/spelling.h"

namespace quillory {
namespace {

struct SpellingCase {
  std::vector<std::string> languageNames;
  std::vector<std::string> expected;
};

TEST(SpellingLanguages, Table) {
  const std::vector<SpellingCase> cases = {
      // GLib's list for LANG=de_DE.UTF-8
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE", "de"}},
      // LANGUAGE=pt_BR:en with a modifier and codeset on the way
      {{"pt_BR.utf8", "pt_BR", "pt", "en", "C"}, {"pt_BR", "pt", "en"}},
      {{"sr_RS.UTF-8@latin", "sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS", "sr"}},
      {{"ca_ES@valencia", "ca@valencia", "ca", "C"}, {"ca_ES", "ca"}},
      {{"es_419", "es", "C"}, {"es_419", "es"}},
      {{"fil_PH", "fil", "C"}, {"fil_PH", "fil"}},
      // nothing the user chose: English
      {{"C"}, {"en_US"}},
      {{"C.UTF-8", "C"}, {"en_US"}},
      {{"POSIX"}, {"en_US"}},
      {{}, {"en_US"}},
      // garbled names never become a dictionary name
      {{"", ".UTF-8", "@euro", "_DE", "d", "deutsch", "de_DE_x", "de_", "../en", "C"}, {"en_US"}},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& n : c.languageNames) names += n + " ";
    EXPECT_EQ(spellingLanguages(c.languageNames), c.expected) << names;
  }
}

}  // namespace
}  // namespace quillory
