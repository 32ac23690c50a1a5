#include <gtest/gtest.h>

#include "core/link_policy.h"
#include "core/url.h"

namespace quillory {
namespace {

constexpr auto inApp = LinkDecision::inApp;
constexpr auto outside = LinkDecision::outside;
constexpr auto refuse = LinkDecision::refuse;

struct LinkCase {
  const char* url;
  bool mainFrame;
  LinkDecision expected;
  std::int64_t boardPort = 5055;
};

TEST(LinkDecision, Table) {
  const std::vector<LinkCase> cases = {
      {"http://127.0.0.1:5055/", true, inApp},
      {"http://127.0.0.1:5055/talk?x=1#y", true, inApp},
      {"http://localhost:5055/", true, inApp},
      {"http://LOCALHOST:5055/", true, inApp},
      {"HTTP://127.0.0.1:5055/", true, inApp},
      {"http://[::1]:5055/", true, inApp},
      {"https://canvas.example.edu/courses/1", true, outside},
      {"https://accounts.example.com/", true, outside},
      {"http://127.0.0.1.evil.example/", true, outside},
      {"http://127.0.0.1.evil.example:5055/", true, outside},
      {"http://evil.example/?u=http://127.0.0.1:5055/", true, outside},
      {"http://127.0.0.1:5055@evil.example/", true, outside},
      {"http://evil.example#@127.0.0.1:5055/", true, outside},
      {"mailto:someone@example.com", true, outside},
      {"mailto:someone@example.com", false, refuse},
      {"tel:+15551234567", true, outside},
      {"facetime:someone@example.com", true, outside},
      {"SMS:+15551234567", true, outside},
      {"javascript:alert(1)", true, refuse},
      {"javascript:alert(1)", false, refuse},
      {"JavaScript:alert(1)", true, refuse},
      {"file:///etc/passwd", true, refuse},
      {"file:///etc/passwd", false, refuse},
      {"x-custom-app://open", true, refuse},
      {"about:blank", true, inApp},
      {"about:blank", false, inApp},
      {"ABOUT:BLANK", true, inApp},
      {"about:srcdoc", false, inApp},
      {"about:blank#x", true, refuse},
      {"about:config", true, refuse},
      {"blob:http://127.0.0.1:5055/1234-abcd", true, inApp},
      {"blob:http://localhost:5055/1234-abcd", false, inApp},
      {"blob:https://evil.example/1234", true, refuse},
      {"blob:http://127.0.0.1:5066/1234", true, refuse},
      {"blob:https://127.0.0.1:5055/1234", true, refuse},
      {"blob:", true, refuse},
      {"blob:null/1234", true, refuse},
      {"data:text/html,hi", true, refuse},
      {"data:text/html,hi", false, inApp},
      {"data:text/html,<script>alert('%')</script>", false, inApp},
      {"https://js.payments.example/v3/frame", false, inApp},
      {"http://127.0.0.1:5066/status", true, outside},
      {"http://127.0.0.1:22/", true, outside},
      {"http://localhost:8080/", true, outside},
      {"http://[::1]:631/", true, outside},
      {"http://127.0.0.1/", true, outside},
      {"http://127.0.0.1:80/", true, outside},
      {"http://127.0.0.1/", true, inApp, 80},
      {"https://127.0.0.1:5055/", true, outside},
      {"https://127.0.0.1:5055/", false, inApp},
      {"http://0.0.0.0:5055/", true, outside},
      {"http://127.0.0.1:5091/", true, inApp, 5091},
      {"", true, refuse},
      {"127.0.0.1:5055/", true, refuse},
      {"//127.0.0.1:5055/", true, refuse},
      {"not a url", false, refuse},
      // WHATWG-serialized board URLs a strict RFC 3986 validator would turn away.
      {"http://127.0.0.1:5055/search?q={\"a\":[1,2]}", true, inApp},
      {"http://127.0.0.1:5055/search?q=two%20words&x=%zz#frag|ment", true, inApp},
      {"http://127.0.0.1:5055/a%20b/^c`d?e=<f>#g{h}", true, inApp},
      {"http://127.0.0.1:5055/#/board/{id}", true, inApp},
      // Authorities that a lenient parser could mistake for the board's.
      {"http://evil.example\\@127.0.0.1:5055/", true, outside},
      {"http://127.0.0.1:5055;x/", true, outside},
      {"http://127.0.0.1;.evil.example:5055/", false, inApp},
      {"http://127.0.0.1;.evil.example/", true, outside, 80},
      {"http://127.0.0.1 :5055/", true, outside},
      {"http:/\t\f/127.0.0.1:5055/", true, outside},
      {"http://[::1%25lo]:5055/", true, outside},
      {"http://user;x@127.0.0.1:5055/", true, inApp},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linkDecision(c.url, c.mainFrame, c.boardPort), c.expected)
        << c.url << (c.mainFrame ? " (main)" : " (frame)") << " port " << c.boardPort;
}

TEST(IsBoardURL, OnlyTheBoardOrigin) {
  EXPECT_TRUE(isBoardURL("http://127.0.0.1:5055/talk", 5055));
  EXPECT_TRUE(isBoardURL("http://[::1]:5055/", 5055));
  EXPECT_FALSE(isBoardURL("http://0.0.0.0:5055/", 5055));
  EXPECT_FALSE(isBoardURL("http://[::ffff:127.0.0.1]:5055/", 5055));
  EXPECT_FALSE(isBoardURL("http://127.0.0.2:5055/", 5055));
  EXPECT_FALSE(isBoardURL("http://127.0.0.1:5055/", 5066));
  EXPECT_FALSE(isBoardURL("http://127.0.0.1:99999/", 5055));
  EXPECT_FALSE(isBoardURL("ws://127.0.0.1:5055/", 5055));
  // The origin the app loads and probes is the one the policy keeps in the window.
  for (std::int64_t port : {1, 80, 5055, 65535}) {
    EXPECT_TRUE(isBoardURL(boardOrigin(port) + "/api/health", port)) << port;
    EXPECT_FALSE(isBoardURL(boardOrigin(port) + "/", port == 80 ? 81 : 80)) << port;
  }
  // The web process is told these, and nothing the policy would not keep.
  const auto origins = boardOrigins(5055);
  EXPECT_EQ(origins.size(), 3u);
  for (const std::string& o : origins) {
    EXPECT_TRUE(isBoardURL(o + "/", 5055)) << o;
    EXPECT_FALSE(isBoardURL(o + "/", 5056)) << o;
  }
}

// Every loopback name is this computer, but "localhost" and "::1" may reach
// another socket than the 127.0.0.1 one the app probes and checks: with
// probedAddress they are other sites, for links, frames and capture alike.
TEST(BoardHosts, ProbedAddressKeepsOnly127001) {
  struct Case {
    const char* url;
    bool mainFrame;
    LinkDecision anyLoopback, probed;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:5055/talk", true, inApp, inApp},
      {"http://127.0.0.1:5055/talk", false, inApp, inApp},
      {"http://localhost:5055/", true, inApp, outside},
      {"http://LOCALHOST:5055/", true, inApp, outside},
      {"http://[::1]:5055/camera", true, inApp, outside},
      {"http://localhost:5055/", false, inApp, inApp},  // a frame, as any other site's
      {"blob:http://localhost:5055/1234", true, inApp, refuse},
      {"blob:http://[::1]:5055/1234", false, inApp, refuse},
      {"blob:http://127.0.0.1:5055/1234", false, inApp, inApp},
      {"http://127.0.0.1:5066/", true, outside, outside},
      {"http://[::ffff:127.0.0.1]:5055/", true, outside, outside},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linkDecision(c.url, c.mainFrame, 5055, BoardHosts::loopbackNames), c.anyLoopback) << c.url;
    EXPECT_EQ(linkDecision(c.url, c.mainFrame, 5055, BoardHosts::probedAddress), c.probed) << c.url;
  }
  EXPECT_TRUE(isBoardURL("http://127.0.0.1:5055/x", 5055, BoardHosts::probedAddress));
  for (const char* url : {"http://localhost:5055/x", "http://[::1]:5055/x", "http://127.0.0.1:5066/x"})
    EXPECT_FALSE(isBoardURL(url, 5055, BoardHosts::probedAddress)) << url;
  for (const char* host : {"localhost", "::1", "[::1]"}) {
    EXPECT_TRUE(mediaAllowed("http", host, 5055, 5055)) << host;
    EXPECT_FALSE(mediaAllowed("http", host, 5055, 5055, BoardHosts::probedAddress)) << host;
  }
  EXPECT_TRUE(mediaAllowed("http", "127.0.0.1", 5055, 5055, BoardHosts::probedAddress));
  EXPECT_FALSE(mediaAllowed("http", "127.0.0.1", 0, 5055, BoardHosts::probedAddress));
  EXPECT_TRUE(isBoardOrigin("http", "127.0.0.1", std::nullopt, 80, BoardHosts::probedAddress));
  // The web process is told the one origin the controller keeps.
  EXPECT_EQ(boardOrigins(5055, BoardHosts::probedAddress), std::vector<std::string>{boardOrigin(5055)});
}

TEST(IsLocalHost, FourNamesCaseInsensitiveWhole) {
  for (const char* h : {"127.0.0.1", "localhost", "LocalHost", "::1", "[::1]"}) EXPECT_TRUE(isLocalHost(h)) << h;
  for (const char* h : {"", "0.0.0.0", "127.0.0.1.evil.example", "localhost.", "127.0.0.01", "[::1", "::1]"})
    EXPECT_FALSE(isLocalHost(h)) << h;
  EXPECT_FALSE(isLocalHost(std::nullopt));
}

TEST(IsBoardOrigin, PortZeroOrMissingMeansEighty) {
  EXPECT_TRUE(isBoardOrigin("http", "127.0.0.1", std::nullopt, 80));
  EXPECT_TRUE(isBoardOrigin("HTTP", "localhost", 0, 80));
  EXPECT_FALSE(isBoardOrigin("http", "127.0.0.1", 0, 5055));
  EXPECT_FALSE(isBoardOrigin(std::nullopt, "127.0.0.1", 5055, 5055));
  EXPECT_FALSE(isBoardOrigin("http", std::nullopt, 5055, 5055));
  EXPECT_FALSE(isBoardOrigin("https", "127.0.0.1", 5055, 5055));
}

TEST(MediaAllowed, BoardOriginOnly) {
  EXPECT_TRUE(mediaAllowed("http", "127.0.0.1", 5055, 5055));
  EXPECT_TRUE(mediaAllowed("http", "localhost", 5055, 5055));
  EXPECT_TRUE(mediaAllowed("http", "::1", 5055, 5055));
  EXPECT_FALSE(mediaAllowed("http", "localhost", 5066, 5055));
  EXPECT_FALSE(mediaAllowed("http", "127.0.0.1", 0, 5055));
  EXPECT_FALSE(mediaAllowed("https", "www.example.com", 0, 5055));
  EXPECT_FALSE(mediaAllowed("https", "127.0.0.1", 5055, 5055));
}

TEST(HandedToSystem, Schemes) {
  for (const char* s : {"http", "https", "mailto", "tel", "facetime", "sms"}) EXPECT_TRUE(isHandedToSystemScheme(s));
  for (const char* s : {"", "file", "javascript", "blob", "data", "about", "HTTP"})
    EXPECT_FALSE(isHandedToSystemScheme(s)) << s;
}

struct UrlCase {
  const char* url;
  std::optional<UrlParts> expected;
};

UrlParts parts(std::string scheme, std::optional<std::string> host, std::optional<std::int64_t> port) {
  return {std::move(scheme), std::move(host), port};
}

TEST(ParseUrl, SchemeHostPort) {
  const std::vector<UrlCase> cases = {
      {"http://127.0.0.1:5055/", parts("http", "127.0.0.1", 5055)},
      {"HTTP://LocalHost:5055/x", parts("http", "LocalHost", 5055)},
      {"http://[::1]:631/", parts("http", "::1", 631)},
      {"http://[::1]/", parts("http", "::1", std::nullopt)},
      {"https://example.com", parts("https", "example.com", std::nullopt)},
      {"http://user:pw@example.com:8080/p?q#f", parts("http", "example.com", 8080)},
      {"http://127.0.0.1:5055/q?a={1}&b=%20#x{y}", parts("http", "127.0.0.1", 5055)},
      {"mailto:someone@example.com", parts("mailto", std::nullopt, std::nullopt)},
      {"about:blank", parts("about", std::nullopt, std::nullopt)},
      {"javascript:alert(1)", parts("javascript", std::nullopt, std::nullopt)},
      {"data:text/html,<p>\"hi\"</p>{}", parts("data", std::nullopt, std::nullopt)},
      {"blob:http://127.0.0.1:5055/1234", parts("blob", std::nullopt, std::nullopt)},
      {"file:///etc/passwd", parts("file", "", std::nullopt)},
      {"x-custom-app://open", parts("x-custom-app", "open", std::nullopt)},
      {"", std::nullopt},
      {":", std::nullopt},
      {"no scheme", std::nullopt},
      {"1http://127.0.0.1/", std::nullopt},
      {"ht tp://127.0.0.1/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://127.0.0.1:70000/", std::nullopt},
      {"http://127.0.0.1:port/", std::nullopt},
      {"http://127.0.0.1:5055;x/", std::nullopt},
      {"http://evil.example\\@127.0.0.1:5055/", std::nullopt},
      {"http://127.0.0.1\t:5055/", std::nullopt},
      // White space before the authority is not dropped to make one.
      {"http:/\t\f/127.0.0.1:5055/", std::nullopt},
      {"http: //127.0.0.1:5055/", std::nullopt},
      {"http:\v//evil.example\f@127.0.0.1:5055/", std::nullopt},
      {"mailto:Someone Else <someone@example.com>", parts("mailto", std::nullopt, std::nullopt)},
      {"http://127.0.0.1:/", parts("http", "127.0.0.1", std::nullopt)},
      {"http://127.0.0.1:0/", parts("http", "127.0.0.1", 0)},
      {"http://127.0.0.1:5055/q?x=%zz", parts("http", "127.0.0.1", 5055)},
  };
  for (const auto& c : cases) {
    const auto got = parseUrl(c.url);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->scheme, c.expected->scheme) << c.url;
    EXPECT_EQ(got->host, c.expected->host) << c.url;
    EXPECT_EQ(got->port, c.expected->port) << c.url;
  }
}

// Every address of this computer but the board's own is another program's.
TEST(ReachesAnotherLocalService, Table) {
  const struct {
    const char* url;
    bool refused;
  } cases[] = {
      {"http://127.0.0.1:5055/api/x", false},  // the board
      {"http://127.0.0.1:5066/", true},
      {"https://127.0.0.1:5055/", true},  // not the board's scheme
      {"ws://127.0.0.1:5055/live", false},
      {"ws://127.0.0.1:6000/", true},
      {"http://localhost:5055/", true},  // may reach another user's ::1
      {"http://LOCALHOST:631/", true},
      {"http://printer.localhost/", true},
      {"http://localhost./", true},
      {"http://[::1]:5055/", true},
      {"http://[::]:8080/", true},
      {"http://[::ffff:7f00:1]:5055/", true},
      {"http://[::ffff:127.0.0.1]:22/", true},
      {"http://127.1.2.3/", true},
      {"http://0.0.0.0:5055/", true},
      {"http://127.example.org/", false},
      {"http://localhost.example.org/", false},
      {"https://example.org/", false},
      {"http://10.0.0.1:5055/", false},  // the network's, not this computer's alone
      {"blob:http://127.0.0.1:6000/x", false},
      {"data:text/plain,127.0.0.1", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reachesAnotherLocalService(c.url, 5055), c.refused) << c.url;
}

}  // namespace
}  // namespace quillory
