/*
 * Checks the cleaning of notification titles and bodies: markup characters are escaped in the body
 * but left alone in the title, controls and direction marks go, bad UTF-8 becomes U+FFFD, and long
 * parts are cut. A table covers small inputs, and a second test drives both length limits.
 */
#include <gtest/gtest.h>

#include "core/notification_text.h"
#include "core/unicode_text.h"

namespace quillory {
namespace {

TEST(DesktopNotificationText, Table) {
  struct Case {
    const char* name;
    std::string title, body;
    std::string wantTitle, wantBody;
  };
  // In a title, \r\n becomes two spaces, one for each character. The "b" after \xff is a separate
  // literal because the hex escape would otherwise take it as another digit.
  const Case cases[] = {
      {"plain", "Board says hi", "Standup in 5 minutes", "Board says hi", "Standup in 5 minutes"},
      {"markup in the body is shown, not rendered", "<b>x</b>",
       "<a href=\"https://example.org\">go</a> & <img src=file:///etc/passwd>", "<b>x</b>",
       "&lt;a href=\"https://example.org\"&gt;go&lt;/a&gt; &amp; &lt;img src=file:///etc/passwd&gt;"},
      {"controls and direction marks go", "bell\a esc\x1b[31m", "evil\u202Efdp.exe\u2066x\u2069 \x7f\xc2\x85",
       "bell esc[31m", "evilfdp.exex "},
      {"line breaks: kept in the body, a space in the title", "one\ntwo\r\nthree", "one\ntwo\tthree", "one two  three",
       "one\ntwo three"},
      {"ill-formed UTF-8",
       "a\xff"
       "b",
       "\xc3", "a\uFFFDb", "\uFFFD"},
      {"empty", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const NotificationText got = desktopNotificationText(c.title, c.body);
    EXPECT_EQ(got.title, c.wantTitle) << c.name;
    EXPECT_EQ(got.body, c.wantBody) << c.name;
  }
}

TEST(DesktopNotificationText, LongPartsAreCutAtTheirLengthWholeCharactersFirst) {
  const std::string flag = "\U0001F1E9\U0001F1EA";  // one grapheme of two code points
  std::string title, body;
  for (int i = 0; i < 5000; ++i) title += flag;
  body = std::string(5 * 1024 * 1024, 'x');
  const NotificationText got = desktopNotificationText(title, body);
  // The limit counts graphemes, not bytes or code points, and the ellipsis is one of them.
  EXPECT_EQ(text::graphemeCount(text::decode(got.title)), kNotificationTitleLength);
  EXPECT_TRUE(got.title.ends_with(flag + "…"));
  EXPECT_EQ(got.body, std::string(kNotificationBodyLength - 1, 'x') + "…");
  // Exactly at the length: not cut.
  EXPECT_EQ(desktopNotificationText("", std::string(kNotificationBodyLength, 'y')).body,
            std::string(kNotificationBodyLength, 'y'));
}

}  // namespace
}  // namespace quillory
