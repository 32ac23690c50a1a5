#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/url.h"

namespace quillory {
namespace {

// Each row: spellings of one address, and the one spelling they all become.
struct Spellings {
  std::vector<std::string> urls;
  std::string normal;
};

TEST(NormalizedAddress, SpellingsOfOneAddressMeet) {
  const std::vector<Spellings> cases = {
      // As WebKit showed one page request at its steps (page, sent, answered).
      {{"http://a%zz@127.0.0.1:21304/landing?q=1", "http://a%25zz@127.0.0.1:21304/landing?q=1"},
       "http://127.0.0.1:21304/landing?q=1"},
      {{"http://a%@127.0.0.1:21304/landing", "http://a%25@127.0.0.1:21304/landing"}, "http://127.0.0.1:21304/landing"},
      {{"http://a%FF@127.0.0.1:21304/landing", "http://127.0.0.1:21304/landing"}, "http://127.0.0.1:21304/landing"},
      // Stray escapes in the path and query: "%" without two hex digits is a "%".
      {{"http://h/x%zz", "http://h/x%25zz"}, "http://h/x%25zz"},
      {{"http://h/x%", "http://h/x%25"}, "http://h/x%25"},
      {{"http://h/?q=%", "http://h/?q=%25"}, "http://h/?q=%25"},
      {{"http://h/?q=%4", "http://h/?q=%254"}, "http://h/?q=%254"},
      {{"http://h/?q=%00", "http://h/?q=%00"}, "http://h/?q=%00"},
      // Escape digits in one case; unreserved characters as themselves.
      {{"http://h/%ff%2f", "http://h/%FF%2F"}, "http://h/%FF%2F"},
      {{"http://h/%41%7e%2D", "http://h/A~-"}, "http://h/A~-"},
      // Characters a URL carries only escaped.
      {{"http://h/a b\xC3\xA9", "http://h/a%20b%c3%a9"}, "http://h/a%20b%C3%A9"},
      {{"http://h/{x}|^`\"<>", "http://h/%7Bx%7D%7C%5E%60%22%3C%3E"}, "http://h/%7Bx%7D%7C%5E%60%22%3C%3E"},
      // Scheme and host in lower case, the rest as written.
      {{"HTTP://Host.Example:80/Path?Q=A", "http://host.example:80/Path?Q=A"}, "http://host.example:80/Path?Q=A"},
      {{"http://%4A%c3%a9.example/", "http://j%C3%A9.example/"}, "http://j%C3%A9.example/"},
      // The fragment is never sent.
      {{"http://h/p?q#f%zz", "http://h/p?q#", "http://h/p?q"}, "http://h/p?q"},
      // Without an authority an "@" is part of the address.
      {{"mailto:ada@example.org", "MAILTO:ada@example.org"}, "mailto:ada@example.org"},
      {{"data:text/html,<h1>a</h1>"}, "data:text/html,%3Ch1%3Ea%3C/h1%3E"},
      {{"", "#only"}, ""},
  };
  for (const Spellings& c : cases) {
    for (const std::string& url : c.urls) EXPECT_EQ(normalizedAddress(url), c.normal) << url;
    // The one spelling is its own.
    EXPECT_EQ(normalizedAddress(c.normal), c.normal) << c.normal;
  }
}

TEST(NormalizedAddress, OtherAddressesStayApart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h/a", "http://h/b"},
      {"http://h/a", "http://h/A"},
      {"http://h/?q=1", "http://h/?q=2"},
      {"http://h/a%2Fb", "http://h/a/b"},
      {"http://h/?a=%26", "http://h/?a=&"},
      {"http://h/%2500", "http://h/%00"},
      {"http://h:1/", "http://h:2/"},
      {"http://h/", "https://h/"},
      {"http://h/", "http://g/"},
      {"http://a@h/", "http://a/"},
      {"mailto:ada@example.org", "mailto:example.org"},
  };
  for (const auto& [a, b] : cases) EXPECT_NE(normalizedAddress(a), normalizedAddress(b)) << a << " vs " << b;
}

TEST(NormalizedAddress, IsItsOwnNormalForm) {
  using namespace std::string_literals;
  for (const std::string& url : {"%%41"s, "http://%4a@%4A%zz/%"s, "http://a@b@C/d@E"s, "//a@B/c"s, "HTTP:%2F%2Fa@B"s,
                                 "http://h/%2541%41"s, "x\0\xff%\xc3%"s, "http://[::1]:5055/#@"s, "http:"s}) {
    const std::string once = normalizedAddress(url);
    EXPECT_EQ(normalizedAddress(once), once) << url;
  }
}

}  // namespace
}  // namespace quillory
