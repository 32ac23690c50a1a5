// The macOS front end's texts.
#include "core/texts.h"

namespace quillory {

namespace {
using enum TextId;
// Each row is an id, its text and a second form that is left empty unless the wording depends on a
// number; here only stalled has one, for one minute and for several. The rows follow the order of
// the Linux table. Words in braces, such as {reason} or {port}, are stored as they stand and must
// keep their exact spelling when a text is reworded. The two misplaced texts have no {path} here,
// though the Linux ones do. Long texts are adjacent literals joined with nothing between them, so
// the space at each break has to be inside one of the pieces.
constexpr TextTable kMac{{
    {appName, "Quillory Desk", {}},
    {aboutCredits, "Runs entirely on this Mac.", {}},
    {titleWorking, "Getting Quillory ready…", {}},
    {titleFailed, "Quillory couldn't start", {}},
    {titleMisplaced, "Drag Quillory Desk to your Applications folder first", {}},
    {buttonQuit, "Quit", {}},
    {buttonCancel, "Cancel", {}},
    {buttonShowLog, "Show Log", {}},
    {buttonReveal, "Show in Finder", {}},
    {buttonTryAgain, "Try Again", {}},
    {progressBarLabel, "Setup progress", {}},
    {startingUp, "Starting up…", {}},
    {openingBoard, "Opening your board…", {}},
    {reconnecting, "Reconnecting to Quillory…", {}},
    {waitingForOtherSetup,
     "Quillory is already getting ready in another window. This one opens your board as soon as it's done.",
     {}},
    {stepStart, "Starting up…", {}},
    {stepEnv, "Setting up Quillory on this Mac…", {}},
    {stepPackages, "Adding the pieces Quillory needs. The first time takes a few minutes.", {}},
    {stepBrowser, "Getting the browser Quillory reads your classes with…", {}},
    {stepServer, "Starting Quillory…", {}},
    {stepDone, "Opening your board…", {}},
    {stepError, "Quillory couldn't finish setting up.", {}},
    {missingScript, "Part of Quillory Desk is missing. Please install it again from the Quillory website.", {}},
    {setupNotStarted, "Quillory couldn't start its setup ({reason}).", {}},
    {setupExited, "Setup stopped before Quillory was ready (code {code}).", {}},
    {notAnswering, "Quillory finished setting up, but its board isn't answering yet. Try again in a moment.", {}},
    {portTaken,
     "Port {port} on this Mac is used by another user's program, so Quillory Desk can't open your board there. Ask "
     "them to quit it, or start Quillory Desk with QUILLORY_SHELL_PORT set to another port.",
     {}},
    {stalled,
     "Setup stopped making progress — nothing changed for {minutes} minute. Check the Wi-Fi, then press Try Again; "
     "it picks up where it left off.",
     "Setup stopped making progress — nothing changed for {minutes} minutes. Check the Wi-Fi, then press Try "
     "Again; it picks up where it left off."},
    {cancelled, "You stopped setup. Nothing is lost — Try Again picks up where it left off.", {}},
    {waitedTooLong,
     "Another copy of Quillory has been getting ready for over 40 minutes. Quit Quillory Desk, open it again, and "
     "if this keeps happening restart the Mac.",
     {}},
    {boardNotOpened, "Quillory is running, but its board didn't open ({reason}). Try again in a moment.", {}},
    {boardKeepsStopping,
     "Quillory's board stopped working again and again, so it was not reopened. Try again in a moment.",
     {}},
    {loadFailed, "The page couldn't be loaded.", {}},
    {loadTimedOut, "The request timed out.", {}},
    {misplacedOnVolume,
     "Quillory Desk is still inside the disk image, where it can't set itself up. Drag it to the Applications "
     "folder, then open it from there. You can eject the disk image after that.",
     {}},
    {misplacedReadOnly,
     "macOS is running Quillory Desk from a temporary, read-only place because it hasn't been moved yet. Drag it "
     "to the Applications folder, then open it from there.",
     {}},
    {sandboxNamespacesRefused,
     "Quillory Desk can't open the protected area it shows your board in, because this Mac doesn't allow it. Ask "
     "whoever looks after this Mac to allow it, then open Quillory Desk again.",
     {}},
    {sandboxNotAFolder,
     "Quillory Desk can't open the protected area it shows your board in, because “{path}” is a file, not a "
     "folder. Move that file somewhere else, then press Try Again.",
     {}},
    {sandboxFolderUnusable,
     "Quillory Desk can't open the protected area it shows your board in, because it can't use the folder "
     "“{path}” ({reason}). Make sure that folder can be created and written to, then press Try Again.",
     {}},
    {buttonOK, "OK", {}},
    {openPanelMessage, "Choose a photo or file for Quillory", {}},
    {downloadKeptDiskFull,
     "“{name}” could not be saved: the Downloads folder's disk is full. It is kept in {path} until you free some "
     "space; then move it to Downloads.",
     {}},
    // the board's own commands
    {stoppingBoard, "Stopping the board…", {}},
    {stoppingDetail, "Quillory is stopping the board's server. This takes a few seconds.", {}},
    {titleStopped, "The board is stopped.", {}},
    {stoppedDetail, "The board's server isn't running. Start it again when you need it.", {}},
    {buttonStart, "Start", {}},
    {repairQuestion, "Repair the board?", {}},
    {repairDetail,
     "Quillory installs the board again and starts it. Your board's saved data and the window's settings are "
     "kept.",
     {}},
    {buttonRepair, "Repair", {}},
    {boardNotStopped, "Quillory couldn't stop its board (code {code}).", {}},
    {otherSetupBusy, "Quillory is getting ready in another window. Try again when it's done.", {}},
    // the problem report
    {buttonCopyReport, "Copy Problem Report", {}},
    {buttonSaveReport, "Save Problem Report…", {}},
    {saveReportTitle, "Save Problem Report", {}},
    {reportNotSaved,
     "The problem report couldn't be saved ({reason}). Try another folder, or use Copy Problem Report "
     "instead.",
     {}},
    // the update notice, and About's versions
    {updateNotice, "Quillory Desk was updated. Restart it to use the new version.", {}},
    {updateRestart, "Restart", {}},
    {updateClose, "Close", {}},
    {aboutBoardVersion, "Board version {version}", {}},
    {aboutBoardNotRunning, "The board isn't running.", {}},
    {aboutBoardVersionUnknown, "The board is running; it doesn't say its version.", {}},
    // the setup script's output on the status screen
    {setupDetails, "Details", {}},
    {setupOutputLabel, "Setup output", {}},
}};
}  // namespace

// The table is a compile-time constant with static storage, so the reference stays valid for the
// whole run and can be used even while other globals are being initialised. linuxTexts hands out
// its table in the same way.
const TextTable& macTexts() { return kMac; }

}  // namespace quillory
