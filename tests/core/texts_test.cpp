/*
 * Checks the two text tables, macOS and Linux, and the code that turns an entry into a finished
 * sentence. The first tests walk the raw tables for their structure: order, plural forms and
 * placeholder names. Later ones go through Texts, which looks an entry up by id, may pass it
 * through a catalog, picks the singular or plural form and fills in the named values. Exact
 * wording is pinned where it must not change, and elsewhere only phrases are required. The tables
 * are shared, read-only data, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/texts.h"

namespace quillory {
namespace {

using enum TextId;

// The cast to unsigned char is needed because the texts contain UTF-8 bytes above 127, which may
// be negative as plain char, and std::tolower is undefined for those.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Collects the names between each opening brace and the next closing one. The set drops repeats
// and sorts the names, so "{code}{code}" gives just "code". A brace that is never closed adds
// nothing, and "{}" adds an empty name.
std::set<std::string> placeholders(std::string_view text) {
  std::set<std::string> names;
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    // For "{code}" the braces are at 0 and 5, so the name starts at 1 and has 5 - 0 - 1 = 4
    // characters.
    if (close != std::string_view::npos) names.emplace(text.substr(open + 1, close - open - 1));
  }
  return names;
}

// The tables are indexed by the numeric value of the id, so an entry in the wrong place would show
// the words of another one. When a TextId is added, both tables need their entry at the same
// position.
TEST(TextTables, EveryEntrySitsAtItsIdAndSaysSomething) {
  for (const TextTable* table : {&macTexts(), &linuxTexts()}) {
    for (std::size_t i = 0; i < kTextCount; ++i) {
      const TextEntry& e = (*table)[i];
      EXPECT_EQ(static_cast<std::size_t>(e.id), i) << e.text;
      EXPECT_FALSE(e.text.empty()) << i;
      // Counted in one table, counted in the other: the controller passes the count either way.
      EXPECT_EQ(e.plural.empty(), linuxTexts()[i].plural.empty()) << e.text;
    }
  }
}

// The controller fills in exactly these names; the Linux words may add a path, never lose a value.
TEST(TextTables, PlaceholdersAreOnesTheControllerFills) {
  // A name outside this set would reach the user as a literal "{name}", since filling leaves
  // unknown placeholders in place. Extend the set only together with the code that supplies the
  // value.
  const std::set<std::string> known{"reason", "code", "minutes", "path", "port", "name", "version"};
  for (std::size_t i = 0; i < kTextCount; ++i) {
    const TextEntry& mac = macTexts()[i];
    const TextEntry& lin = linuxTexts()[i];
    for (std::string_view text : {mac.text, mac.plural, lin.text, lin.plural}) {
      for (const auto& name : placeholders(text)) EXPECT_TRUE(known.contains(name)) << name << " in " << text;
    }
    const auto macNames = placeholders(mac.text);
    const auto linNames = placeholders(lin.text);
    // std::includes needs both ranges sorted, which std::set guarantees. It passes when each name
    // in the macOS text also occurs in the Linux text, which may have more.
    EXPECT_TRUE(std::includes(linNames.begin(), linNames.end(), macNames.begin(), macNames.end())) << lin.text;
    if (!lin.plural.empty()) {
      // The singular and plural forms are filled with the same values, so both must use the same
      // names.
      EXPECT_EQ(placeholders(lin.plural), linNames) << lin.plural;
    }
  }
  // The check in the loop cannot demand these: it only looks for names the macOS texts have, and
  // their two misplaced texts have no path.
  EXPECT_TRUE(placeholders(linuxTexts()[static_cast<std::size_t>(misplacedReadOnly)].text).contains("path"));
  EXPECT_TRUE(placeholders(linuxTexts()[static_cast<std::size_t>(misplacedOnVolume)].text).contains("path"));
}

TEST(TextTables, LinuxWordsNameNothingOfAMac) {
  for (const TextEntry& e : linuxTexts()) {
    for (std::string_view text : {e.text, e.plural}) {
      const std::string l = lower(text);
      // This search uses the original spelling, because in lower case "mac" would also match
      // ordinary words such as "machine". The words in the list below are searched for in the
      // lowered text and must be written in lower case.
      EXPECT_EQ(text.find("Mac"), std::string_view::npos) << text;
      for (const char* word : {"macos", "finder", "applications folder", "wi-fi", "wifi", "disk image", "drag "}) {
        EXPECT_EQ(l.find(word), std::string::npos) << word << " in " << text;
      }
    }
  }
}

// The macOS front end shows the system's own texts, word for word.
TEST(TextTables, MacTableHoldsTheSpecifiedTexts) {
  const Texts mac(macTexts());
  // The table is keyed by id and not by position, so its rows may stand in whatever order reads
  // best. An id that is not listed here must appear in one of the two sets further down.
  const std::map<TextId, std::string> expected{
      {appName, "Quillory Desk"},
      {aboutCredits, "Runs entirely on this Mac."},
      {titleWorking, "Getting Quillory ready…"},
      {titleFailed, "Quillory couldn't start"},
      {titleMisplaced, "Drag Quillory Desk to your Applications folder first"},
      {buttonQuit, "Quit"},
      {buttonCancel, "Cancel"},
      {buttonShowLog, "Show Log"},
      {buttonReveal, "Show in Finder"},
      {buttonTryAgain, "Try Again"},
      {startingUp, "Starting up…"},
      {openingBoard, "Opening your board…"},
      {reconnecting, "Reconnecting to Quillory…"},
      {waitingForOtherSetup,
       "Quillory is already getting ready in another window. This one opens your board as soon as it's done."},
      {stepStart, "Starting up…"},
      {stepEnv, "Setting up Quillory on this Mac…"},
      {stepPackages, "Adding the pieces Quillory needs. The first time takes a few minutes."},
      {stepBrowser, "Getting the browser Quillory reads your classes with…"},
      {stepServer, "Starting Quillory…"},
      {stepDone, "Opening your board…"},
      {stepError, "Quillory couldn't finish setting up."},
      {missingScript, "Part of Quillory Desk is missing. Please install it again from the Quillory website."},
      {notAnswering, "Quillory finished setting up, but its board isn't answering yet. Try again in a moment."},
      {cancelled, "You stopped setup. Nothing is lost — Try Again picks up where it left off."},
      {waitedTooLong,
       "Another copy of Quillory has been getting ready for over 40 minutes. Quit Quillory Desk, open it again, and "
       "if this keeps happening restart the Mac."},
      {misplacedOnVolume,
       "Quillory Desk is still inside the disk image, where it can't set itself up. Drag it to the Applications "
       "folder, then open it from there. You can eject the disk image after that."},
      {misplacedReadOnly,
       "macOS is running Quillory Desk from a temporary, read-only place because it hasn't been moved yet. Drag it "
       "to the Applications folder, then open it from there."},
      {buttonOK, "OK"},
      {openPanelMessage, "Choose a photo or file for Quillory"},
  };
  for (const auto& [id, text] : expected) {
    // The path is passed for each entry, although these macOS texts have no place for it. A value
    // that is not used must leave the words as they are.
    EXPECT_EQ(mac(id, {{"path", "/Volumes/Q/Quillory Desk.app"}}), text) << static_cast<std::size_t>(id);
  }

  // The composed ones, filled as the controller fills them.
  EXPECT_EQ(mac(setupNotStarted, {{"reason", "No such file or directory"}}),
            "Quillory couldn't start its setup (No such file or directory).");
  EXPECT_EQ(mac(setupExited, {{"code", "3"}}), "Setup stopped before Quillory was ready (code 3).");
  // The reason goes in exactly as given, so its own full stop stays inside the brackets.
  EXPECT_EQ(mac(boardNotOpened, {{"reason", "Bad answer."}}),
            "Quillory is running, but its board didn't open (Bad answer.). Try again in a moment.");
  // The first element spells out the pair type, and the other two take it over from there.
  for (auto [count, words] : {std::pair{1, "1 minute"}, {2, "2 minutes"}, {20, "20 minutes"}}) {
    // The count only chooses between singular and plural; the number that is shown comes from the
    // separate minutes value. Both have to be passed, and they should agree.
    EXPECT_EQ(mac.counted(stalled, count, {{"minutes", std::to_string(count)}}),
              std::string("Setup stopped making progress — nothing changed for ") + words +
                  ". Check the Wi-Fi, then press Try Again; it picks up where it left off.");
  }

  // Only these are not the system's own words (toolkit descriptions and labels).
  std::set<TextId> covered{setupNotStarted, setupExited, boardNotOpened, stalled};
  // Whatever is neither compared above nor among these composed texts ends up in rest, which must
  // equal the list below exactly. A new id therefore fails this test until someone either pins its
  // words or lists it as a text of our own.
  for (const auto& [id, text] : expected) covered.insert(id);
  std::set<TextId> rest;
  for (const TextEntry& e : macTexts()) {
    if (!covered.contains(e.id)) rest.insert(e.id);
  }
  EXPECT_EQ(rest,
            (std::set<TextId>{progressBarLabel, loadFailed, loadTimedOut, sandboxNamespacesRefused, sandboxNotAFolder,
                              sandboxFolderUnusable, portTaken, boardKeepsStopping, downloadKeptDiskFull,
                              // the board's own commands
                              stoppingBoard, stoppingDetail, titleStopped, stoppedDetail, buttonStart, repairQuestion,
                              repairDetail, buttonRepair, boardNotStopped, otherSetupBusy,
                              // the problem report
                              buttonCopyReport, buttonSaveReport, saveReportTitle, reportNotSaved,
                              // the update notice
                              updateNotice, updateRestart, updateClose, aboutBoardVersion, aboutBoardNotRunning,
                              aboutBoardVersionUnknown,
                              // the setup's output
                              setupDetails, setupOutputLabel}));
}

// Our own words, with nothing of either platform in them: both desktops say them alike.
TEST(TextTables, SharedWordsReadTheSameOnBothDesktops) {
  // The lookups below pass no values, so the text of reportNotSaved is expected with its
  // "{reason}" still in it.
  const std::map<TextId, std::string> expected{
      {boardKeepsStopping,
       "Quillory's board stopped working again and again, so it was not reopened. Try again in a moment."},
      {loadFailed, "The page couldn't be loaded."},
      {loadTimedOut, "The request timed out."},
      {buttonCopyReport, "Copy Problem Report"},
      {buttonSaveReport, "Save Problem Report…"},
      {reportNotSaved,
       "The problem report couldn't be saved ({reason}). Try another folder, or use Copy Problem Report instead."},
      {updateNotice, "Quillory Desk was updated. Restart it to use the new version."},
      {aboutBoardNotRunning, "The board isn't running."},
  };
  for (const auto& [id, text] : expected) {
    EXPECT_EQ(Texts(macTexts())(id), text) << static_cast<std::size_t>(id);
    EXPECT_EQ(Texts(linuxTexts())(id), text) << static_cast<std::size_t>(id);
  }
}

TEST(TextTables, LinuxMisplacedTextsNameThePathAndWhatToDo) {
  const Texts lin(linuxTexts());
  // On Linux both texts must show the real path and offer two ways out: installing the package or
  // copying the folder. Only these phrases are fixed, so the rest of the wording may change.
  for (TextId id : {misplacedOnVolume, misplacedReadOnly}) {
    const std::string text = lin(id, {{"path", "/media/usb/quillory-desk"}});
    EXPECT_NE(text.find("/media/usb/quillory-desk"), std::string::npos) << text;
    EXPECT_NE(text.find("package"), std::string::npos) << text;
    EXPECT_NE(text.find("copy the folder"), std::string::npos) << text;
  }
  EXPECT_EQ(lin(buttonReveal), "Show in Files");
  // The singular form also has its number filled in from the value. The advice differs from the
  // macOS text, which speaks of the Wi-Fi.
  EXPECT_EQ(lin.counted(stalled, 1, {{"minutes", "1"}}),
            "Setup stopped making progress — nothing changed for 1 minute. Check the internet connection, then press "
            "Try Again; it picks up where it left off.");
}

// A sandbox that cannot start: each text names the cause and what the user can do.
TEST(TextTables, SandboxTextsNameTheCauseAndWhatToDo) {
  const std::map<TextId, std::vector<std::string>> says{
      {sandboxNamespacesRefused, {"user namespaces", "ordinary desktop session", "ask whoever"}},
      {sandboxNotAFolder, {"“/home/u/.cache” is a file, not a folder", "Move that file", "Try Again"}},
      {sandboxFolderUnusable, {"the folder “/home/u/.cache” (Permission denied)", "Try Again"}},
  };
  // Both values go to all three texts, and a text takes just those it names.
  const TextValues values{{"path", "/home/u/.cache"}, {"reason", "Permission denied"}};
  for (const auto& [id, parts] : says) {
    // The opening words and the absence of leftover placeholders are required of both tables. The
    // particular phrases are looked for in the Linux table alone, further down.
    for (const Texts& table : {Texts(linuxTexts()), Texts(macTexts())}) {
      const std::string text = table(id, values);
      EXPECT_TRUE(text.starts_with("Quillory Desk can't open the protected area it shows your board in, because "))
          << text;
      // A brace that remains after filling means that a placeholder got no value.
      EXPECT_EQ(text.find('{'), std::string::npos) << text;
    }
    const std::string text = Texts(linuxTexts())(id, values);
    for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
}

// Filling goes through the pattern once, from left to right. Text that was just inserted is not
// searched again, so the path "/tmp/{code}" keeps its braces even though a value for code exists.
// Unknown names, empty braces and unclosed braces are copied as they stand.
TEST(FillText, OnePassAndUnknownNamesStay) {
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"code {code}.", "code 7."},
      {"{code}{code}", "77"},
      {"a {path} b", "a /tmp/{code} b"},  // a value is never filled again
      {"{other} {code}", "{other} 7"},
      {"open { and {code", "open { and {code"},
      {"{}", "{}"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fillText(c.pattern, {{"code", "7"}, {"path", "/tmp/{code}"}}), c.expected) << c.pattern;
  }
}

// A catalog answers for the entry's own words, and chooses the plural form by the count.
std::string catalog(std::string_view text, std::string_view plural, std::uint64_t count) {
  // Standing in for a translation, this row matches the untranslated words of the entry, not its
  // id. If the Linux label changes, this string has to change with it.
  if (text == "Show in Files") return "Im Dateimanager zeigen";
  // Any text that has a plural form gets these words, whichever entry it is; enough here, as
  // stalled is the only counted text these tests look up. The plural still contains "{minutes}",
  // because values are filled in after the catalog has answered.
  if (!plural.empty()) return std::string(count == 1 ? "eine Minute" : "{minutes} Minuten");
  // Words without a translation come back unchanged, so the user sees the built-in text and not an
  // empty label.
  return std::string(text);
}

TEST(TextsLookup, CountsAndCatalogs) {
  const Texts plain(linuxTexts());
  // The full stop in the search text matters: "1 minute." is not found in "1 minutes.", so a wrong
  // plural form would be noticed.
  EXPECT_NE(plain.counted(stalled, 1, {{"minutes", "1"}}).find("1 minute."), std::string::npos);
  EXPECT_NE(plain.counted(stalled, 2, {{"minutes", "2"}}).find("2 minutes."), std::string::npos);
  // Counting a text without a plural form changes nothing.
  EXPECT_EQ(plain.counted(buttonQuit, 5), "Quit");

  // The catalog is optional: without one, as in plain above, the words of the table are used
  // directly.
  const Texts translated(linuxTexts(), catalog);
  EXPECT_EQ(translated(buttonReveal), "Im Dateimanager zeigen");
  EXPECT_EQ(translated(buttonQuit), "Quit");
  // No value is passed because the singular from the catalog, "eine Minute", has no placeholder.
  // With count 3 the catalog returns "{minutes} Minuten", which the value turns into "3 Minuten".
  EXPECT_EQ(translated.counted(stalled, 1), "eine Minute");
  EXPECT_EQ(translated.counted(stalled, 3, {{"minutes", "3"}}), "3 Minuten");
}

}  // namespace
}  // namespace quillory
