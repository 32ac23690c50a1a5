#pragma once
// Every text the user sees, by id. Each front end brings one table in its own
// platform's words; the controller only ever asks by id.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace quillory {

enum class TextId : std::size_t {
  appName,
  aboutCredits,
  // status screen
  titleWorking,
  titleFailed,
  titleMisplaced,
  buttonQuit,
  buttonCancel,
  buttonShowLog,
  buttonReveal,
  buttonTryAgain,
  progressBarLabel,
  // working details
  startingUp,
  openingBoard,
  reconnecting,
  waitingForOtherSetup,
  // what a progress report shows when the script gives no text, one per step
  stepStart,
  stepEnv,
  stepPackages,
  stepBrowser,
  stepServer,
  stepDone,
  stepError,
  // failures; {reason}, {code}, {minutes} are filled in
  missingScript,
  setupNotStarted,
  setupExited,
  notAnswering,
  portTaken,  // another user's program listens on the board's {port}
  stalled,    // counted by {minutes}
  cancelled,
  waitedTooLong,
  boardNotOpened,
  boardKeepsStopping,  // its page process ended too often to reopen it again
  // load errors the web view describes itself
  loadFailed,
  loadTimedOut,
  // a copy that is not installed; {path} is the copy
  misplacedOnVolume,
  misplacedReadOnly,
  // the board's web view cannot start its sandbox; {path} is in the way, {reason} says why
  sandboxNamespacesRefused,
  sandboxNotAFolder,
  sandboxFolderUnusable,
  // page dialogs
  buttonOK,
  openPanelMessage,
  // a finished download its disk had no room for; {name} is the file, {path} the folder it is kept in
  downloadKeptDiskFull,
  // the board's own commands: restart, stop, repair
  stoppingBoard,  // the title while the board's server is stopped
  stoppingDetail,
  titleStopped,
  stoppedDetail,
  buttonStart,
  repairQuestion,
  repairDetail,
  buttonRepair,
  boardNotStopped,  // the stop ended badly without a word of its own; {code}
  otherSetupBusy,   // another copy's setup holds the board's folder
  // the problem report: the failure screen's buttons, the save dialog, a save that failed ({reason})
  buttonCopyReport,
  buttonSaveReport,
  saveReportTitle,
  reportNotSaved,
  // the update notice, and About's versions; {version} is the running board's
  updateNotice,
  updateRestart,
  updateClose,
  aboutBoardVersion,
  aboutBoardNotRunning,
  aboutBoardVersionUnknown,  // it answers, without a version
  // the setup script's output on the status screen: the disclosure's label, the text's accessible name
  setupDetails,
  setupOutputLabel,
  kLast = setupOutputLabel,
};

inline constexpr std::size_t kTextCount = static_cast<std::size_t>(TextId::kLast) + 1;

struct TextEntry {
  TextId id;
  std::string_view text;    // also the form for a count of one
  std::string_view plural;  // the form for other counts; empty when the text is not counted
};

// Indexed by TextId (each entry names its id, and a test holds them in order).
using TextTable = std::array<TextEntry, kTextCount>;

const TextTable& macTexts();    // the texts of the macOS front end
const TextTable& linuxTexts();  // the Linux front end's, also the translation catalog's msgids

using TextValues = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Replaces each "{name}" with its value in one pass: a value is never searched
// again, and a name without a value stays as written.
std::string fillText(std::string_view pattern, TextValues values);

// A table seen through an optional translation catalog.
class Texts {
 public:
  // The catalog's text for an entry (its plural form chosen by count), or the entry's own.
  using Translate = std::string (*)(std::string_view text, std::string_view plural, std::uint64_t count);

  explicit Texts(const TextTable& table, Translate translate = nullptr) : table_(&table), translate_(translate) {}

  std::string operator()(TextId id, TextValues values = {}) const;
  // A counted text: the plural form unless `count` is one.
  std::string counted(TextId id, std::uint64_t count, TextValues values = {}) const;

  const TextTable& table() const { return *table_; }

 private:
  const TextTable* table_;
  Translate translate_;
};

}  // namespace quillory
