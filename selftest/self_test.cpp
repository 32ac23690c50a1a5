/*
 * Runs the core's rules against fixed examples and prints a PASS or FAIL line for each. Every
 * result goes through one `check` function, which counts the failures; storageChecks receives the
 * same function, so its results join the total. A failed check does not stop the run. The return
 * value is 0 when nothing failed and 1 otherwise, whatever the number of failures.
 */
#include "selftest/self_test.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/download_names.h"
#include "core/health.h"
#include "core/install_location.h"
#include "core/link_policy.h"
#include "core/load_errors.h"
#include "core/log_path.h"
#include "core/progress.h"
#include "core/settings_rules.h"
#include "core/unicode_text.h"
#include "selftest/storage_checks.h"

namespace quillory {

namespace {

// Keeps an unset variable (nullopt) apart from one set to an empty text. The view points into the
// environment itself, so it is good only until that variable is changed.
std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// The checks' vectors are written in the macOS front end's words.
std::optional<SetupProgress> parsed(std::string_view text) { return parseProgress(text, Texts(macTexts())); }

// A text that does not parse gives false here, so an unexpected nullopt becomes a FAIL line and
// not an access to an empty optional.
bool parsesTo(std::string_view text, Step step, std::string_view expected) {
  std::optional<SetupProgress> p = parsed(text);
  return p && p->step == step && p->text == expected;
}

// Counts what a reader sees as characters, not bytes: `é` is one grapheme but takes two bytes or
// more in UTF-8.
bool hasLength(const std::string& name, std::size_t graphemes) {
  return text::graphemeCount(text::decode(name)) == graphemes;
}

}  // namespace

int selfTest() {
  std::int64_t failures = 0;
  // Holds `failures` by reference, so it must not be kept beyond this call. The line is written by
  // its length, as a string_view need not end in a null.
  const Check check = [&failures](bool ok, std::string_view label) {
    std::string line = (ok ? "PASS " : "FAIL ") + std::string(label) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    if (!ok) ++failures;
  };
  using enum LinkDecision;
  const std::string home = userHomeFolder();

  // Link policy.
  auto link = [&](std::string_view url, bool mainFrame, LinkDecision expected, std::string_view label,
                  std::int64_t port = 5055) { check(linkDecision(url, mainFrame, port) == expected, label); };
  // With `link`'s default, 5055 is the board's port in each case that names no other.
  link("http://127.0.0.1:5055/", true, inApp, "the board stays in the window");
  link("http://127.0.0.1:5055/talk?x=1#y", true, inApp, "a board page with a query stays in");
  link("http://localhost:5055/", true, inApp, "localhost stays in");
  link("http://[::1]:5055/", true, inApp, "IPv6 loopback stays in");
  link("https://lms.example.edu/courses/1", true, outside, "Canvas goes to the browser");
  link("https://accounts.example.com/", true, outside, "Google goes to the browser");
  // This host begins with the loopback address but is a name under example.net; comparing only the
  // start of the host would take it for the board.
  link("http://127.0.0.1.example.net/", true, outside, "a look-alike host is not loopback");
  link("http://tracker.example.net/?u=http://127.0.0.1:5055/", true, outside,
       "loopback in the query string does not make it local");
  link("mailto:someone@example.com", true, outside, "mailto goes to Mail");
  link("javascript:alert(1)", true, refuse, "javascript: is refused");
  link("file:///etc/passwd", true, refuse, "file: is refused");
  link("file:///etc/passwd", false, refuse, "file: is refused in a frame too");
  link("x-custom-app://open", true, refuse, "a custom scheme is refused");
  link("about:blank", true, inApp, "about:blank loads");
  link("blob:http://127.0.0.1:5055/1234-abcd", true, inApp, "the board's own blob loads");
  link("blob:https://files.example.com/1234", true, refuse, "someone else's blob is refused");
  link("data:text/html,hi", true, refuse, "a data: page is refused at the top");
  // The frame decides here: an https page of another site goes to the browser from the main frame,
  // as above, but loads in place inside a subframe.
  link("https://js.payments.example.com/v3/frame", false, inApp, "an embed inside the board stays in its frame");
  // Loopback alone does not make an address the board. These cases change one part at a time:
  // another port, no port (80 for http), and https on the right port.
  link("http://127.0.0.1:5066/status", true, outside,
       "another local service's port opens in the browser, not the window");
  link("http://127.0.0.1:22/", true, outside, "port 22 is not the board");
  link("http://localhost:8080/", true, outside, "localhost:8080 is not the board");
  link("http://[::1]:631/", true, outside, "IPv6 loopback on another port is not the board");
  link("http://127.0.0.1/", true, outside, "port 80 is not the board");
  link("https://127.0.0.1:5055/", true, outside, "https on the board's port is not the board");
  // The board is at the port passed in, 5091 here, so 5055 must not be fixed in the rule.
  link("http://127.0.0.1:5091/", true, inApp, "a test port is the board when it is THE port", 5091);
  link("blob:http://127.0.0.1:5066/1234", true, refuse, "another port's blob is refused");
  link("javascript:alert(1)", false, refuse, "javascript: is refused in a frame");

  // Board URL.
  check(isBoardURL("http://127.0.0.1:5055/talk", 5055), "the board is the board");
  check(!isBoardURL("http://0.0.0.0:5055/", 5055), "0.0.0.0 is not the board");

  // Camera and microphone.
  check(mediaAllowed("http", "127.0.0.1", 5055, 5055), "the board may use the camera and microphone");
  check(mediaAllowed("http", "localhost", 5055, 5055), "localhost:5055 is the board too");
  check(!mediaAllowed("http", "localhost", 5066, 5055), "another local port may not");
  // Port 0 stands for an address that names no port; it must not be read as matching whatever port
  // the board has.
  check(!mediaAllowed("http", "127.0.0.1", 0, 5055), "the default port is not the board's");
  check(!mediaAllowed("https", "meet.example.org", 0, 5055), "another site may not");

  // Load errors.
  check(isCancellation(kURLErrorDomain, urlerror::cancelled), "a cancelled load is not a failure");
  check(isCancellation(kWebKitErrorDomain, 102), "a load turned into a download is not a failure");
  // A cancellation is passed over as no failure, so a real error counted as one would go
  // unnoticed. The error domain is the same as in the first case, and only the code differs.
  check(!isCancellation(kURLErrorDomain, urlerror::badServerResponse), "a junk reply IS a failure");
  check(isUnreachable(kURLErrorDomain, urlerror::cannotConnectToHost), "nothing listening is unreachable");

  // Install location.
  check(isMisplacedInstall("/Volumes/Quillory Desk/Quillory Desk.app", false),
        "a copy on the disk image is not installed");
  check(isMisplacedInstall("/private/var/folders/x/T/AppTranslocation/ABC-123/d/Quillory Desk.app", false),
        "a translocated copy is not installed");
  // The path is the same as in the next check and only the read-only flag differs, so the flag
  // alone has to decide.
  check(isMisplacedInstall("/Applications/Quillory Desk.app", true), "a copy on any read-only volume is not installed");
  check(!isMisplacedInstall("/Applications/Quillory Desk.app", false), "/Applications is installed");
  check(!isMisplacedInstall(home + "/Applications/Quillory Desk.app", false), "~/Applications is installed");
  std::error_code ec;
  // The error_code overload reports a missing temp folder instead of throwing, which would end the
  // run before its summary.
  std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  check(!volumeIsReadOnly(tmp), "the temp folder is writable");
  check(!translocationOriginal("/Applications/Quillory Desk.app"), "an ordinary path is not translocated");

  // Stall limits: meaningless under an override, so they are left out then.
  if (!stallOverrideFromSetting(environment("QUILLORY_SHELL_STALL_SECONDS"))) {
    for (Step step : allSteps) {
      // The limits are in seconds: 20 minutes for packages and browser is 1200.0, and 10 minutes
      // for each other step is 600.0.
      int minutes = (step == Step::packages || step == Step::browser) ? 20 : 10;
      check(stallLimit(step, std::nullopt) == minutes * 60.0,
            std::string(rawValue(step)) + ": the watchdog waits " + std::to_string(minutes) + " minutes");
    }
  }

  // Progress protocol.
  check(parsesTo("packages|Adding the pieces Quillory needs…", Step::packages, "Adding the pieces Quillory needs…"),
        "a progress line parses");
  // The step is matched without regard to case, and the spaces and line end around both parts are
  // dropped.
  check(parsesTo("  SERVER | Starting Quillory  \n", Step::server, "Starting Quillory"),
        "case and spaces are forgiven");
  // The replacement sentence comes from the macOS texts that `parsed` passes in, so other texts
  // would give another sentence.
  check(parsesTo("env|\n", Step::env, "Setting up Quillory on this Mac…"), "an empty text gets a friendly one");
  // Two lines are read and the later one counts: `start|a` gives way to `browser|b`.
  check(parsesTo("start|a\nbrowser|b\n", Step::browser, "b"), "the last line wins");
  {
    std::optional<SetupProgress> p = parsed("error|Couldn't download Python. Check the Wi-Fi.");
    check(p && p->step == Step::error, "an error line parses");
  }
  // Only the first bar separates the step from its text, so `It said a|b` comes through whole.
  check(parsesTo("error|It said a|b", Step::error, "It said a|b"), "a bar inside the sentence is kept");
  check(!parsed(""), "an empty file is nothing");
  check(!parsed("hello there"), "a line without a step is nothing");
  check(!parsed("python|x"), "an unknown step is nothing");

  // Forward-only bar.
  for (Step step : allSteps) {
    // A bar that creeps from a step's fraction towards its ceiling would have to run backwards if
    // the ceiling were lower. Equal values pass: the bar then stands still.
    check(fraction(step) <= ceiling(step), std::string(rawValue(step)) + ": the bar creeps forward, not back");
  }

  // Log paths.
  check(logPath("Setup failed — see ~/Library/Application Support/Quillory Desk/logs/first_run.log for details.",
                home) == home + "/Library/Application Support/Quillory Desk/logs/first_run.log",
        "a log path with spaces is found and expanded");
  // The sentence's full stop is not part of the path: `qd.log.` has to come back as `qd.log`. A
  // missing result compares unequal to the expected text and so fails the check.
  check(logPath("Look in /Volumes/Data/Logs/qd.log.", home) == "/Volumes/Data/Logs/qd.log",
        "an absolute log path is found");
  check(!logPath("Python couldn't install. Check the Wi-Fi and try again.", home), "no path, no log");
  check(!logPath("see ~/Library/Application Support/Quillory Desk/logs/", home), "a folder is not a log file");

  // Versions.
  check(isVersion("0.22.10.0", "0.22.9.8"), "0.22.10.0 is newer than 0.22.9.8");
  check(!isVersion("0.22.9.8", "0.22.9.8"), "the same version is not newer");
  check(!isVersion("0.22.9.7", "0.22.9.8"), "an older bundle never replaces a newer server");
  // The second part settles it, 23 against 22, so the missing third and fourth parts do not
  // matter.
  check(isVersion("0.23", "0.22.99.99"), "a shorter version still compares");

  // Download names.
  check(safeFileName("../../.ssh/authorized_keys") == "authorized_keys", "a download cannot climb out of Downloads");
  check(safeFileName("Quillory.ics") == "Quillory.ics", "a normal name is kept");
  check(safeFileName("") == "Quillory download", "an empty name gets one");
  check(safeFileName("..") == "Quillory download", "'..' is not a name");
  check(safeFileName("a/..") == "Quillory download", "'a/..' is not a name");
  // Shown with the override in place, this name would read `adnammoc.jpg`, a picture to the eye
  // but still a .command file.
  check(safeFileName("a\u202Egpj.command") == "agpj.command", "a right-to-left override is removed");
  check(safeFileName("x\u2066y\u2069\u200E\u200F.ics") == "xy.ics", "isolates and marks are removed");
  check(safeFileName("line\nbreak\t.ics") == "linebreak.ics", "control characters are removed");
  check(safeFileName("\n\n") == "Quillory download", "a name of only control characters gets one");
  {
    // The name starts with 304 characters. Cut to 120 with the 4 of `.ics` kept, it has room for
    // 116 before the extension; a plain cut at 120 would lose the extension.
    std::string cut = safeFileName(std::string(300, 'a') + ".ics");
    check(hasLength(cut, 120) && cut.ends_with(".ics"), "a 300-character name is cut to 120 and keeps .ics");
  }
  check(hasLength(safeFileName(std::string(300, 'b')), 120), "a long name without an extension is cut too");
  check(safeFileName("Café notes ✓.pdf") == "Café notes ✓.pdf", "ordinary accents and symbols are kept");

  // Storage migration, on a tree of its own.
  storageChecks(check);

  // Comes after storageChecks, whose failures are in the count by now.
  if (failures == 0)
    std::fputs("self-test: all passed\n", stdout);
  else
    std::printf("self-test: %lld FAILED\n", static_cast<long long>(failures));
  // Output to a pipe or file is buffered, so it is pushed out here and does not depend on how the
  // process ends.
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace quillory
