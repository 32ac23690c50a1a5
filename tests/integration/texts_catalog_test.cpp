// The Linux front end's texts through gettext: a catalog in the installed
// layout is used for the user's language, and the build's template offers
// every text of the table for translation.
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/linux/glib/desktop_texts.h"

namespace quillory {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TranslatedTexts, AnInstalledCatalogIsUsedForTheUsersLanguage) {
  bindTextCatalog(QUILLORY_TEST_LOCALE);
  {
    ScopedEnv locales("LOCPATH", QUILLORY_TEST_LOCALE "/locales");
    ScopedEnv all("LC_ALL", "en_US.UTF-8");
    ScopedEnv language("LANGUAGE", "xx");
    ASSERT_NE(setlocale(LC_ALL, ""), nullptr);
    const Texts& t = desktopTexts();
    EXPECT_EQ(t(TextId::titleWorking), "Xx Quillory xx…");
    EXPECT_EQ(t(TextId::buttonReveal), "Xx Files");
    EXPECT_EQ(t.counted(TextId::stalled, 1, {{"minutes", "1"}}), "Xx 1 xx.");
    EXPECT_EQ(t.counted(TextId::stalled, 20, {{"minutes", "20"}}), "Xx 20 xxs.");
    EXPECT_EQ(t(TextId::buttonQuit), "Quit");  // not in the catalog: the table's own words
  }
  // Without a language of its own the user reads the table as written.
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(desktopTexts()(TextId::titleWorking), "Getting Quillory ready…");
  EXPECT_EQ(desktopTexts()(TextId::buttonReveal), "Show in Files");
}

// msgid and msgid_plural strings of a .pot, joined and unescaped.
std::set<std::string> templateIds(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> ids;
  std::string line, current;
  bool inId = false;
  auto unquote = [](const std::string& s) {
    std::string out;
    const auto open = s.find('"');
    for (std::size_t i = open + 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size()) {
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        out += s[i];
      }
    }
    return out;
  };
  auto finish = [&] {
    if (inId && !current.empty()) ids.insert(current);
    current.clear();
    inId = false;
  };
  while (std::getline(in, line)) {
    if (line.starts_with("msgid ") || line.starts_with("msgid_plural ")) {
      finish();
      inId = true;
      current = unquote(line);
    } else if (line.starts_with("\"")) {
      if (inId) current += unquote(line);
    } else {
      finish();
    }
  }
  finish();
  return ids;
}

TEST(TranslatedTexts, TheTemplateOffersEveryLinuxText) {
  const auto ids = templateIds(QUILLORY_POT);
  ASSERT_FALSE(ids.empty()) << QUILLORY_POT;
  for (const TextEntry& e : linuxTexts()) {
    EXPECT_TRUE(ids.contains(std::string(e.text))) << e.text;
    if (!e.plural.empty()) {
      EXPECT_TRUE(ids.contains(std::string(e.plural))) << e.plural;
    }
  }
  for (const auto& id : ids) EXPECT_EQ(id.find("Mac"), std::string::npos) << id;
}

}  // namespace
}  // namespace quillory
