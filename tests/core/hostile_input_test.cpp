// Every pure function takes arbitrary bytes: huge, ill-formed, NUL-laden or odd
// text gets an answer, never a crash or an exception.
#include <gtest/gtest.h>

#include "core/download_names.h"
#include "core/health.h"
#include "core/link_policy.h"
#include "core/log_path.h"
#include "core/progress.h"
#include "core/settings_rules.h"
#include "core/unicode_text.h"
#include "core/url.h"

namespace quillory {
namespace {

std::vector<std::string> hostileTexts() {
  using namespace std::string_literals;
  std::vector<std::string> v = {
      ""s,
      "\0"s,
      "\0\0http://127.0.0.1:5055/\0"s,
      "\xff\xfe\xfd"s,
      "\xc3"s,                      // truncated sequence at the end
      "\xed\xa0\x80\xed\xb0\x80"s,  // UTF-16 surrogates encoded as UTF-8
      "\xf4\x90\x80\x80"s,          // beyond U+10FFFF
      "\xc0\x80\xc0\xaf"s,          // overlong forms
      "http://"s,
      "http://[",
      "http://[]:/",
      "http://:@:/",
      "http://127.0.0.1:99999999999999999999/",
      "http://127.0.0.1:-5055/",
      "blob:blob:blob:http://127.0.0.1:5055/",
      "a:",
      "~/",
      "~/.log",
      "/tmp/.log",
      ".log",
      "|",
      "||||",
      "\u2028\u2029\u0085\r\n\v\f",
      std::string(1 << 18, 'a'),
      "http://127.0.0.1:5055/" + std::string(1 << 18, '%'),
      "http://" + std::string(1 << 16, 'a') + ":5055/",
      "/tmp/" + std::string(1 << 18, ' ') + ".log",
      std::string(1 << 18, '.'),
      std::string(1 << 18, '~') + "/x.log",
  };
  return v;
}

TEST(HostileInput, NoFunctionThrowsOrCrashes) {
  for (const auto& t : hostileTexts()) {
    const auto label = t.substr(0, 40);
    EXPECT_NO_THROW({
      (void)parseProgress(t, Texts(macTexts()));
      (void)parseUrl(t);
      (void)urlScheme(t);
      (void)normalizedAddress(t);
      for (bool main : {true, false}) (void)linkDecision(t, main, 5055);
      (void)isBoardURL(t, 5055);
      (void)isLocalHost(t);
      (void)mediaAllowed(t, t, 5055, 5055);
      (void)logPath(t, "/home/u");
      (void)isVersion(t, t);
      (void)isVersion(t, "1");
      (void)readHealthReply(200, t);
      (void)portFromSetting(t);
      (void)stallOverrideFromSetting(t);
      (void)expandTilde(t, "/home/u");
      (void)trimmedVersionText(t);
      (void)splitName(t);
      (void)safeFileName(t);
    }) << label;
  }
}

TEST(HostileInput, OddUrlsAreNeverTheBoard) {
  for (const auto& t : hostileTexts()) {
    if (t.starts_with("blob:") || t.starts_with("http://127.0.0.1:5055/")) continue;  // real board URLs
    EXPECT_FALSE(isBoardURL(t, 5055)) << t.substr(0, 40);
    EXPECT_NE(linkDecision(t, true, 5055), LinkDecision::inApp) << t.substr(0, 40);
  }
  // A NUL byte cannot smuggle a board URL past the parser.
  using namespace std::string_literals;
  EXPECT_FALSE(isBoardURL("http://127.0.0.1:5055\0@evil.example/"s, 5055));
  EXPECT_FALSE(isBoardURL("http://evil.example\0.127.0.0.1:5055/"s, 5055));
}

TEST(HostileInput, ResultsAreWellFormedText) {
  for (const auto& t : hostileTexts()) {
    if (auto p = parseProgress("server|" + t, Texts(macTexts()))) {
      EXPECT_FALSE(p->text.empty());
      // Ill-formed bytes come back as U+FFFD, so the text is always valid UTF-8.
      EXPECT_TRUE(text::isValidUtf8(p->text)) << t.substr(0, 40);
    }
    const auto name = safeFileName(t);
    EXPECT_TRUE(text::isValidUtf8(name)) << t.substr(0, 40);
  }
}

}  // namespace
}  // namespace quillory
