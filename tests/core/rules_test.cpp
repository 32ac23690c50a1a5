// Settings rules, install location, log paths, versions, health replies, load errors, zoom.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "core/health.h"
#include "core/install_location.h"
#include "core/load_errors.h"
#include "core/log_path.h"
#include "core/settings_rules.h"
#include "core/zoom.h"

namespace quillory {

// GoogleTest finds this printer through the type of its argument, so it has to stay outside the
// unnamed namespace below. Without it, a failed health comparison would show the raw bytes of the
// struct.
void PrintTo(const Health& h, std::ostream* os) {
  *os << (h.up ? "up" : "down");
  // The quotes make surrounding spaces visible, and they tell an empty version, printed as "",
  // from no version at all, where only "up" appears.
  if (h.version) *os << " version \"" << *h.version << '"';
}

namespace {

// Accepted are plain ASCII digits with at most one leading plus, leading zeros included, and a
// value from 1024 to 65535. Everything else in the table gives 5055: a space or newline on either
// side, hexadecimal, full-width digits, and numbers too long for 64 bits. So "1023" and "65536"
// fall back while their neighbours "1024" and "65535" stand.
TEST(PortFromSetting, Table) {
  const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases = {
      // clang-format off
      {std::nullopt, 5055}, {"", 5055},       {"6000", 6000},   {"+6000", 6000}, {"06000", 6000},
      {"1024", 1024},       {"65535", 65535}, {"1023", 5055},   {"65536", 5055}, {"0", 5055},
      {"-6000", 5055},      {" 6000", 5055},  {"6000 ", 5055},  {"6000a", 5055}, {"0x1770", 5055},
      {"12345678901234567890", 5055},          {"+", 5055},      {"-", 5055},     {"++6000", 5055},
      {"+-6000", 5055},     {"6 000", 5055},  {"６０００", 5055}, {"6000\n", 5055}, {"9223372036854775807", 5055},
      {"-9223372036854775808", 5055},          {"-0", 5055},     {"000000000000000000000000006000", 6000},
      // clang-format on
  };
  // Unset and empty stay separate inputs here: an unset row passes no view at all, an empty one
  // passes a view of length zero. The views point into the strings of the table, which outlive
  // each call.
  for (const auto& [value, port] : cases) {
    std::optional<std::string_view> v;
    if (value) v = *value;
    EXPECT_EQ(portFromSetting(v), port) << (value ? *value : "(unset)");
  }
  // The explicit length 5 takes in the NUL after the four digits. Built from the pointer alone,
  // the view would end before it and the call would see a plain, valid "6000".
  EXPECT_EQ(portFromSetting(std::string_view("6000\0", 5)), 5055);
}

// The text must be a number from its first character to its last, so " 90", "90s" and "1e" give
// nothing. Of the numbers, 1 is accepted and 0.5, zero, negatives and NaN are not. Infinity counts
// as a value, and so does an overflow: "1e999" reads as infinity. Hexadecimal floats work too, as
// in "0x1p4" = 1 × 2^4 = 16.
TEST(StallOverrideFromSetting, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  // clang-format off
  const std::vector<std::pair<std::optional<std::string>, std::optional<double>>> cases = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},      {"90", 90.0},           {"1", 1.0},
      {"1e3", 1000.0},              {"0.5", std::nullopt},   {"0", std::nullopt},    {"-5", std::nullopt},
      {"nan", std::nullopt},        {"NaN", std::nullopt},   {" 90", std::nullopt},  {"90 ", std::nullopt},
      {"\t90", std::nullopt},       {"\n90", std::nullopt},  {"90\n", std::nullopt}, {"ninety", std::nullopt},
      {"inf", inf},                 {"INFINITY", inf},       {"Infinity", inf},      {"-inf", std::nullopt},
      {"0x10", 16.0},               {"0x1p4", 16.0},         {"+2.5", 2.5},          {"1.", 1.0},
      {".5e1", 5.0},                {"1,5", std::nullopt},   {"1e", std::nullopt},   {"1e999", inf},
      {"\u00a090", std::nullopt},   {"90s", std::nullopt},
      // clang-format on
  };
  for (const auto& [value, expected] : cases) {
    std::optional<std::string_view> v;
    if (value) v = *value;
    EXPECT_EQ(stallOverrideFromSetting(v), expected) << (value ? *value : "(unset)");
  }
  // A parser that hands the bytes to a C function would stop at the NUL and report 90. With length
  // 3 the NUL belongs to the text and must spoil it like any other trailing character.
  EXPECT_EQ(stallOverrideFromSetting(std::string_view("90\0", 3)), std::nullopt);
}

// A numeric locale with a decimal comma, built on the spot so the test does not
// depend on which locales the machine has.
class CommaLocale : public ::testing::Test {
 protected:
  // The order matters: the source is written, localedef compiles it, LOCPATH points at the result,
  // and only then can setlocale find the name. The process id in the folder name keeps test
  // processes that run at the same time apart.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quillory-locale-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // localedef reads the file.
    std::ofstream(dir_ / "comma") << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                                     "END LC_NUMERIC\n";
    // The source defines LC_NUMERIC alone, so localedef warns about the other categories; -c makes
    // it write the locale in spite of warnings.
    const std::string cmd = "localedef -c -i '" + (dir_ / "comma").string() + "' -f UTF-8 '" +
                            (dir_ / "xx_XX.UTF-8").string() + "' >/dev/null 2>&1";
    // The exit status is not used, because warnings can make it nonzero even when the locale was
    // written. Whether setlocale accepts the name decides instead.
    [[maybe_unused]] int rc = std::system(cmd.c_str());
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    const char* old = std::getenv("LOCPATH");
    if (old) oldLocPath_ = old;
    setenv("LOCPATH", dir_.c_str(), 1);
    // Called with a null pointer, setlocale only reports the current name. It is copied at once
    // because the next call may overwrite the returned string.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    active_ = std::setlocale(LC_NUMERIC, "xx_XX.UTF-8") != nullptr;
  }
  // GoogleTest runs this even when an ASSERT has ended the test body early, so the comma locale
  // and LOCPATH do not leak into later tests of the same process.
  void TearDown() override {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    // An unset LOCPATH is unset again and not left empty, since the two are different states.
    if (oldLocPath_)
      setenv("LOCPATH", oldLocPath_->c_str(), 1);
    else
      unsetenv("LOCPATH");
    // With an error code the removal cannot throw a filesystem error, so a leftover folder does
    // not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  std::string saved_;
  std::optional<std::string> oldLocPath_;
  bool active_ = false;
};

TEST_F(CommaLocale, StallOverrideReadsThePosixWayWhateverTheProcessLocale) {
  // Without the comma locale in force, the expectations below would hold for a parser that follows
  // the process locale too, and prove nothing. That is why these two are assertions that stop the
  // test.
  ASSERT_TRUE(active_) << "could not build a test locale with localedef (package locales)";
  // In the C locale strtod stops at the comma and returns 2, so 2.5 shows that the decimal comma
  // is in effect.
  ASSERT_EQ(std::strtod("2,5", nullptr), 2.5) << "the fixture locale is not in effect";
  // A parser bound to the process locale would fail both ways here: it would stop at the point in
  // "2.5" and accept "2,5".
  EXPECT_EQ(stallOverrideFromSetting("2.5"), 2.5);
  EXPECT_EQ(stallOverrideFromSetting("2,5"), std::nullopt);
  EXPECT_EQ(stallOverrideFromSetting("1e3"), 1000.0);
}

// Only a tilde that is the whole text or is followed by a slash at the very start stands for the
// home folder. Home and rest are joined by exactly one slash: "/home/u/" with "~/data" gives
// "/home/u/data", and "/" with "~/x" gives "/x".
TEST(ExpandTilde, Table) {
  EXPECT_EQ(expandTilde("~", "/home/u"), "/home/u");
  EXPECT_EQ(expandTilde("~/data", "/home/u"), "/home/u/data");
  EXPECT_EQ(expandTilde("~/data", "/home/u/"), "/home/u/data");
  EXPECT_EQ(expandTilde("~/x", "/"), "/x");
  EXPECT_EQ(expandTilde("~other/x", "/home/u"), "~other/x");
  EXPECT_EQ(expandTilde("/abs/~/x", "/home/u"), "/abs/~/x");
  EXPECT_EQ(expandTilde("rel/dir", "/home/u"), "rel/dir");
  EXPECT_EQ(expandTilde("", "/home/u"), "");
}

TEST(TrimmedVersionText, Table) {
  EXPECT_EQ(trimmedVersionText("0.22.10.0\n"), "0.22.10.0");
  // The no-break space, line separator and next-line character take two or three bytes each in
  // UTF-8, so trimming has to work on whole characters. Testing single bytes for ASCII space would
  // leave them behind.
  EXPECT_EQ(trimmedVersionText("\r\n\t 0.22.10.0 \u00a0\u2028\u0085"), "0.22.10.0");
  EXPECT_EQ(trimmedVersionText("\n"), "");
  EXPECT_EQ(trimmedVersionText(""), "");
  EXPECT_EQ(trimmedVersionText("1.0 beta\n"), "1.0 beta");
  // Not UTF-8: not readable as text, so no version from the file.
  EXPECT_EQ(trimmedVersionText("0.22\xff\n"), "");
}

// The folder is read once with the real environment and once with a false HOME; equal results show
// that the variable has no influence.
TEST(UserHomeFolder, FromThePasswordDatabaseNotHome) {
  const std::string home = userHomeFolder();
  EXPECT_FALSE(home.empty());
  const char* saved = std::getenv("HOME");
  // A copy is needed because setenv below may invalidate the pointer from getenv.
  const std::string keep = saved ? saved : "";
  setenv("HOME", "/nonexistent-home-for-test", 1);
  EXPECT_EQ(userHomeFolder(), home);
  if (saved)
    setenv("HOME", keep.c_str(), 1);
  else
    unsetenv("HOME");
}

// Either the second argument or the path alone is enough to call a copy misplaced. The path test
// is case-sensitive and wants something below "/Volumes", so "/volumes/…" and the bare "/Volumes"
// do not count.
TEST(InstallLocation, MisplacedCopies) {
  EXPECT_TRUE(isMisplacedInstall("/Volumes/Quillory Desk/Quillory Desk.app", false));
  EXPECT_TRUE(isMisplacedInstall("/private/var/folders/x/T/AppTranslocation/ABC-123/d/Quillory Desk.app", false));
  EXPECT_TRUE(isMisplacedInstall("/home/u/anything", true));
  EXPECT_FALSE(isMisplacedInstall("/Applications/Quillory Desk.app", false));
  EXPECT_FALSE(isMisplacedInstall("/home/u/Applications/Quillory Desk.app", false));
  EXPECT_FALSE(isMisplacedInstall("/volumes/Quillory Desk/Quillory Desk.app", false));
  EXPECT_FALSE(isMisplacedInstall("/Volumes", false));
  EXPECT_FALSE(isMisplacedInstall("/x/apptranslocation/y", false));
  EXPECT_FALSE(isMisplacedInstall("", false));
}

// A path that does not exist, or an empty one, is reported as not read-only, so failing to look is
// never taken for a read-only volume.
TEST(InstallLocation, ReadOnlyVolumes) {
  EXPECT_FALSE(volumeIsReadOnly(std::filesystem::temp_directory_path()));
  EXPECT_FALSE(volumeIsReadOnly("/no/such/path/at/all"));
  EXPECT_FALSE(volumeIsReadOnly(""));
  // /proc/sys is mounted read-only in containers and sandboxes but not everywhere;
  // when it is, the flag must be seen.
  EXPECT_EQ(translocationOriginal("/Applications/Quillory Desk.app"), std::nullopt);
  // Even a path that has the AppTranslocation folder in it yields no original here, so callers
  // must handle the empty result.
  EXPECT_EQ(translocationOriginal("/private/var/folders/x/AppTranslocation/A/d/Quillory Desk.app"), std::nullopt);
}

// Prefixes match whole path components: "/usr" and "/usr/bin/…" count, "/usr2/bin" and "/optional"
// do not. A relative "usr/bin" is refused as well.
TEST(InstallLocation, SystemPackageLocations) {
  for (const char* p : {"/usr", "/usr/bin/quillory-desk", "/opt/quillory-desk", "/app/bin/quillory-desk"})
    EXPECT_TRUE(isSystemPackageLocation(p)) << p;
  for (const char* p : {"", "/", "/usr2/bin", "/optional", "/application", "/home/u/usr", "usr/bin"})
    EXPECT_FALSE(isSystemPackageLocation(p)) << p;
}

// A path may contain spaces and runs on to its ".log", so in "at /tmp/x then /Users/me/setup.log"
// it starts at "/tmp" and takes in the words between. The ending is case-sensitive and must not
// run on into a letter, digit, underscore or combining mark: "/tmp/a.log2" gives nothing,
// "/tmp/a.log-old" gives "/tmp/a.log".
TEST(LogPath, Table) {
  const std::string home = "/home/u";
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Setup failed — see ~/Library/Application Support/Quillory Desk/logs/first_run.log for details.",
       "/home/u/Library/Application Support/Quillory Desk/logs/first_run.log"},
      {"Look in /Volumes/Data/Logs/qd.log.", "/Volumes/Data/Logs/qd.log"},
      {"Python couldn't install. Check the Wi-Fi and try again.", std::nullopt},
      {"see ~/Library/Application Support/Quillory Desk/logs/", std::nullopt},
      {"at /tmp/x then /Users/me/setup.log", "/tmp/x then /Users/me/setup.log"},
      {"see /var/log/a.logs and later /var/log/b.log", std::nullopt},
      {"/tmp/a.log_old", std::nullopt},
      {"/tmp/a.log2", std::nullopt},
      {"/tmp/a.logé", std::nullopt},
      {"/tmp/a.log\u0301", std::nullopt},  // a mark
      {"/tmp/a.log٣", std::nullopt},       // a digit of another script
      {"/tmp/a.log", "/tmp/a.log"},
      {"\"/tmp/a.log\"", "/tmp/a.log"},
      {"(/private/tmp/a.log)", "/private/tmp/a.log"},
      {"/tmp/a.log-old", "/tmp/a.log"},
      {"/tmp/a.log\xff", "/tmp/a.log"},
      {"/Library/Logs/q.LOG", std::nullopt},
      {"~/a.log", "/home/u/a.log"},
      {"x~/a.log", "/home/u/a.log"},
      {"/etc/a.log", std::nullopt},
      {"/home/u/a.log", std::nullopt},
      {"~user/a.log", std::nullopt},
  };
  for (const auto& [message, expected] : cases) EXPECT_EQ(logPath(message, home), expected) << message;
}

TEST(LogPath, NeverHoldsANul) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after an embedded NUL, which a plain literal turned into a string
  // would lose. A C file function would end such a path at the NUL and open something else, so a
  // NUL from the message or from the home folder voids the result.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"see /tmp/a\0b.log"s, "/home/u", std::nullopt},
      {"see ~/x\0/../../etc/a.log"s, "/home/u", std::nullopt},
      {"see ~/a.log"s, "/home/u\0x"s, std::nullopt},
      // A NUL outside the path does not matter.
      {"\0see /tmp/a.log\0 and more"s, "/home/u", "/tmp/a.log"},
  };
  for (const auto& [message, home, expected] : cases) EXPECT_EQ(logPath(message, home), expected) << message;
}

TEST(IsVersion, Table) {
  struct Case {
    const char* first;
    const char* second;
    bool newer;
  };
  // The pair ending in 9223372036854775807 and …806 needs exact 64-bit integers; as doubles the
  // two would be equal. One step further, a part that overflows reads as 0, so
  // "1.99999999999999999999" becomes 1.0 and is not newer than 1.1.
  const std::vector<Case> cases = {
      {"0.22.10.0", "0.22.9.8", true},
      {"0.22.9.8", "0.22.9.8", false},
      {"0.22.9.7", "0.22.9.8", false},
      {"0.23", "0.22.99.99", true},
      {"0.22.9.8.0", "0.22.9.8", false},
      {"0.22.9.8", "0.22.9.8.0", false},
      {"0.22.9.8.1", "0.22.9.8", true},
      {" 0.22.10\n", "0.22.9", true},
      {"0.22.9\n", " 0.22.9 ", false},
      {"1..2", "1.2", false},
      {".1.2.", "1.2", false},
      {"2ab1", "20", true},  // letters dropped: 21
      {"v2", "1", true},
      {"1.٣", "1.0", false},                     // digits of another script read as 0
      {"1.½", "1.0", false},                     // a fraction reads as 0
      {"1.99999999999999999999", "1.1", false},  // overflow reads as 0
      {"1.9223372036854775807", "1.9223372036854775806", true},
      {"", "", false},
      {"abc", "0", false},
      {"1-2", "12", false},  // "-" is not numeric
      {"\xff.2", "0.1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isVersion(c.first, c.second), c.newer) << c.first << " vs " << c.second;
}

// Status 200 alone decides that the server is up; 201 and 204 count as down. The body only adds a
// version, and only from a string under the exact key "version" of a top-level object. It is
// passed on untrimmed, and a body that cannot be read still means up, without a version.
TEST(ReadHealthReply, Table) {
  const std::vector<std::tuple<int, std::string, Health>> cases = {
      {200, R"({"version":"0.22.9.8"})", Health::upWith("0.22.9.8")},
      {200, R"({"version":" 0.22.9.8 ","ok":true})", Health::upWith(" 0.22.9.8 ")},
      {200, R"({"version":22})", Health::upWith(std::nullopt)},
      {200, R"({"version":null})", Health::upWith(std::nullopt)},
      {200, R"({"Version":"1"})", Health::upWith(std::nullopt)},
      {200, R"([{"version":"1"}])", Health::upWith(std::nullopt)},
      {200, R"("1.0")", Health::upWith(std::nullopt)},
      {200, "ok", Health::upWith(std::nullopt)},
      {200, "", Health::upWith(std::nullopt)},
      {200, R"({"version":"1.0")", Health::upWith(std::nullopt)},
      {200, "{\"version\":\"\xff\"}", Health::upWith(std::nullopt)},
      {200, R"({"version":"caf\u00e9"})", Health::upWith("café")},
      {204, "", Health::down()},
      {503, R"({"version":"1"})", Health::down()},
      {0, "", Health::down()},
      {-1, "", Health::down()},
      {201, R"({"version":"1"})", Health::down()},
  };
  for (const auto& [status, body, expected] : cases)
    EXPECT_EQ(readHealthReply(status, body), expected) << status << " " << body;
}

TEST(ReadHealthReply, HostileBodiesNeverThrow) {
  EXPECT_EQ(readHealthReply(200, std::string(100'000, '[')), Health::upWith(std::nullopt));
  // These brackets balance, so the text is well-formed JSON and only its depth of 50,000 is a
  // burden. A parser that calls itself for each level could run out of stack.
  EXPECT_EQ(readHealthReply(200, std::string(50'000, '[') + std::string(50'000, ']')), Health::upWith(std::nullopt));
  // The lengths 17 and 20 count the embedded NUL, so the parser sees the whole text: first a raw
  // control character inside a string, then bytes after the closed object.
  EXPECT_EQ(readHealthReply(200, std::string("{\"version\":\"a\0b\"}", 17)), Health::upWith(std::nullopt));
  EXPECT_EQ(readHealthReply(200, std::string("{\"version\":\"1\"}\0junk", 20)), Health::upWith(std::nullopt));
}

// A number such as 1e999 is correct JSON but too large for a double, and a parser may reject the
// document for it. The version must survive that, while a malformed number like 1e999.5 still
// costs the version.
TEST(ReadHealthReply, NumbersOutOfRangeDoNotHideTheVersion) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"uptime": 1e999, "version": "0.22.9.8"})", "0.22.9.8"},
      {R"({"version":"0.22.9.8","load":[-1E+400,1e-99999,)" + std::string(400, '9') + "]}", "0.22.9.8"},
      {R"({"a":{"b":[1e999]},"version":"1","c":-0.5e999})", "1"},
      // Numbers inside strings are text, and are kept as they are.
      {R"({"version":"1e999","note":"x\" 1e999"})", "1e999"},
      // Still refused: text that is not JSON, with or without big numbers in it.
      {R"({"version":"1","n":1e999.5})", std::nullopt},
      {R"({"version":"1","n":--1})", std::nullopt},
      {R"({"version":"1","n":1e5.5})", std::nullopt},
      {R"({"version":"1","n":01})", std::nullopt},
      {R"({"version":"1","n":1.})", std::nullopt},
      {R"({"version":"1"} 1e999)", std::nullopt},
      {R"({"version":"1","n":1e999)", std::nullopt},
      {"1e999", std::nullopt},
  };
  // Each row expects the server to be up; the rows differ only in whether a version is found.
  for (const auto& [body, version] : cases) EXPECT_EQ(readHealthReply(200, body), Health::upWith(version)) << body;
}

// Domain and code count together: 102 is a cancellation in the WebKit domain and not in the URL
// domain, and -999 the other way round. Domain names are compared case-sensitively.
TEST(LoadErrors, CancellationAndUnreachable) {
  EXPECT_TRUE(isCancellation(kURLErrorDomain, urlerror::cancelled));
  EXPECT_TRUE(isCancellation(kWebKitErrorDomain, 102));
  EXPECT_TRUE(isCancellation(kWebKitErrorDomain, 204));
  EXPECT_FALSE(isCancellation(kURLErrorDomain, urlerror::badServerResponse));
  EXPECT_FALSE(isCancellation(kURLErrorDomain, 102));
  EXPECT_FALSE(isCancellation(kWebKitErrorDomain, -999));
  EXPECT_FALSE(isCancellation("nsurlerrordomain", -999));
  EXPECT_FALSE(isCancellation("", -999));

  // For each of these codes the two predicates must disagree, so a lost connection is never
  // mistaken for a load that was merely cancelled.
  for (long code : {urlerror::notConnectedToInternet, urlerror::networkConnectionLost, urlerror::cannotConnectToHost,
                    urlerror::cannotFindHost, urlerror::timedOut}) {
    EXPECT_TRUE(isUnreachable(kURLErrorDomain, code)) << code;
    EXPECT_FALSE(isUnreachable(kWebKitErrorDomain, code)) << code;
    EXPECT_FALSE(isCancellation(kURLErrorDomain, code)) << code;
  }
  EXPECT_FALSE(isUnreachable(kURLErrorDomain, urlerror::badServerResponse));
  EXPECT_FALSE(isUnreachable(kURLErrorDomain, urlerror::cancelled));
  EXPECT_FALSE(isUnreachable(kWebKitErrorDomain, 102));
}

// Values go to the nearest tenth, halves upward, and are held between 0.5 and 3.0; NaN gives 0.5.
// The double for 1.15 lies slightly below 1.15 and must still give 1.2.
TEST(Zoom, RoundingAndLimits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> cases = {{1.0, 1.0},  {1.04, 1.0}, {1.05, 1.1}, {1.15, 1.2}, {0.49, 0.5},
                                                        {0.5, 0.5},  {0.54, 0.5}, {0.55, 0.6}, {0.0, 0.5},  {-3.0, 0.5},
                                                        {nan, 0.5},  {3.0, 3.0},  {3.04, 3.0}, {3.5, 3.0},  {inf, 3.0},
                                                        {-inf, 0.5}, {2.95, 3.0}, {1e308, 3.0}};
  // The comparison is exact, so a result must be the very double its literal stands for.
  // Multiplying 6 by 0.1, for example, gives 0.6000000000000001 and would fail.
  for (const auto& [in, out] : cases) EXPECT_EQ(roundedZoom(in), out) << in;
}

// Adding 0.1 repeatedly gathers binary rounding errors; rounding after each step removes them.
// Twenty steps from 1.0 therefore land on exactly 3.0, and one more stays there.
TEST(Zoom, StepsDoNotDrift) {
  double z = 1.0;
  for (int i = 0; i < 20; ++i) z = roundedZoom(z + 0.1);
  EXPECT_EQ(z, 3.0);
  z = roundedZoom(z + 0.1);
  EXPECT_EQ(z, 3.0);
  z = 1.0;
  for (int i = 1; i <= 5; ++i) {
    z = roundedZoom(z - 0.1);
    // Five steps down give 0.9, 0.8, 0.7, 0.6 and 0.5; dividing a whole number by 10 yields the
    // same doubles as those literals.
    EXPECT_EQ(z, (10 - i) / 10.0);
  }
  z = roundedZoom(z - 0.1);
  EXPECT_EQ(z, 0.5);
}

// A stored value outside 0.5 to 3.0 is refused, not pulled into range: 0.4999 does not apply,
// although roundedZoom would make 0.5 of it.
TEST(Zoom, StoredValueApplies) {
  for (double v : {0.5, 1.0, 2.0, 3.0}) EXPECT_TRUE(storedZoomApplies(v)) << v;
  for (double v : {0.0, 0.4, 0.4999, 3.0001, 3.5, -1.0, std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(storedZoomApplies(v)) << v;
}

}  // namespace
}  // namespace quillory
