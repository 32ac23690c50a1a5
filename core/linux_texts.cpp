// The Linux front end's texts. Each is a msgid of the "quillory-desk" catalog:
// the build extracts the N_ and NP_ marks into quillory-desk.pot.
#include "core/texts.h"

#define N_(text) text
#define NP_(one, other) one, other

namespace quillory {

namespace {
using enum TextId;
constexpr TextTable kLinux{{
    {appName, N_("Quillory Desk"), {}},
    {aboutCredits, N_("Runs entirely on this computer."), {}},
    {titleWorking, N_("Getting Quillory ready…"), {}},
    {titleFailed, N_("Quillory couldn't start"), {}},
    {titleMisplaced, N_("Install Quillory Desk before opening it"), {}},
    {buttonQuit, N_("Quit"), {}},
    {buttonCancel, N_("Cancel"), {}},
    {buttonShowLog, N_("Show Log"), {}},
    // TRANSLATORS: opens the file manager with the item selected.
    {buttonReveal, N_("Show in Files"), {}},
    {buttonTryAgain, N_("Try Again"), {}},
    {progressBarLabel, N_("Setup progress"), {}},
    {startingUp, N_("Starting up…"), {}},
    {openingBoard, N_("Opening your board…"), {}},
    {reconnecting, N_("Reconnecting to Quillory…"), {}},
    {waitingForOtherSetup,
     N_("Quillory is already getting ready in another window. This one opens your board as soon as it's done."),
     {}},
    {stepStart, N_("Starting up…"), {}},
    {stepEnv, N_("Setting up Quillory on this computer…"), {}},
    {stepPackages, N_("Adding the pieces Quillory needs. The first time takes a few minutes."), {}},
    {stepBrowser, N_("Getting the browser Quillory reads your classes with…"), {}},
    {stepServer, N_("Starting Quillory…"), {}},
    {stepDone, N_("Opening your board…"), {}},
    {stepError, N_("Quillory couldn't finish setting up."), {}},
    {missingScript, N_("Part of Quillory Desk is missing. Please install it again from the Quillory website."), {}},
    // TRANSLATORS: {reason} is the system's description of why the program could not be run.
    {setupNotStarted, N_("Quillory couldn't start its setup ({reason})."), {}},
    // TRANSLATORS: {code} is the setup script's exit status, a number.
    {setupExited, N_("Setup stopped before Quillory was ready (code {code})."), {}},
    {notAnswering, N_("Quillory finished setting up, but its board isn't answering yet. Try again in a moment."), {}},
    // TRANSLATORS: {port} is a TCP port number; QUILLORY_SHELL_PORT is the name of a setting, not translated.
    {portTaken,
     N_("Port {port} on this computer is used by another user's program, so Quillory Desk can't open your board "
        "there. Ask them to stop it, or start Quillory Desk with QUILLORY_SHELL_PORT set to another port."),
     {}},
    // TRANSLATORS: {minutes} is a whole number of minutes, at least 1.
    {stalled,
     NP_("Setup stopped making progress — nothing changed for {minutes} minute. Check the internet connection, "
         "then press Try Again; it picks up where it left off.",
         "Setup stopped making progress — nothing changed for {minutes} minutes. Check the internet connection, "
         "then press Try Again; it picks up where it left off.")},
    {cancelled, N_("You stopped setup. Nothing is lost — Try Again picks up where it left off."), {}},
    {waitedTooLong,
     N_("Another copy of Quillory has been getting ready for over 40 minutes. Quit Quillory Desk, open it again, "
        "and if this keeps happening restart the computer."),
     {}},
    // TRANSLATORS: {reason} is the web engine's description of the load error.
    {boardNotOpened, N_("Quillory is running, but its board didn't open ({reason}). Try again in a moment."), {}},
    {boardKeepsStopping,
     N_("Quillory's board stopped working again and again, so it was not reopened. Try again in a moment."),
     {}},
    {loadFailed, N_("The page couldn't be loaded."), {}},
    {loadTimedOut, N_("The request timed out."), {}},
    // TRANSLATORS: {path} is the folder the program runs from.
    {misplacedOnVolume,
     N_("Quillory Desk is still on a mounted disk, at {path}, where it can't set itself up. Install the "
        "quillory-desk package, or copy the folder somewhere you can write to, then open it from there. You can "
        "eject the disk after that."),
     {}},
    // TRANSLATORS: {path} is the folder the program runs from.
    {misplacedReadOnly,
     N_("Quillory Desk is running from a read-only folder, {path}, where it can't set itself up. Install the "
        "quillory-desk package, or copy the folder somewhere you can write to, then open it from there."),
     {}},
    {sandboxNamespacesRefused,
     N_("Quillory Desk can't open the protected area it shows your board in, because this session doesn't allow it "
        "to create user namespaces. Start Quillory Desk from an ordinary desktop session, or ask whoever looks after "
        "this computer to allow user namespaces."),
     {}},
    // TRANSLATORS: {path} is a file that stands where the program keeps a folder.
    {sandboxNotAFolder,
     N_("Quillory Desk can't open the protected area it shows your board in, because “{path}” is a file, not a "
        "folder. Move that file somewhere else, then press Try Again."),
     {}},
    // TRANSLATORS: {path} is a folder; {reason} is the system's description of why it could not be made or opened.
    {sandboxFolderUnusable,
     N_("Quillory Desk can't open the protected area it shows your board in, because it can't use the folder "
        "“{path}” ({reason}). Make sure that folder can be created and written to, then press Try Again."),
     {}},
    {buttonOK, N_("OK"), {}},
    {openPanelMessage, N_("Choose a photo or file for Quillory"), {}},
    // TRANSLATORS: {name} is a downloaded file; {path} is the folder it is kept in instead of Downloads.
    {downloadKeptDiskFull,
     N_("“{name}” could not be saved: the Downloads folder's disk is full. It is kept in {path} until you free "
        "some space; then move it to Downloads."),
     {}},
    // the board's own commands
    {stoppingBoard, N_("Stopping the board…"), {}},
    {stoppingDetail, N_("Quillory is stopping the board's server. This takes a few seconds."), {}},
    {titleStopped, N_("The board is stopped."), {}},
    {stoppedDetail, N_("The board's server isn't running. Start it again when you need it."), {}},
    // TRANSLATORS: starts the board's server again, on the stopped screen.
    {buttonStart, N_("Start"), {}},
    {repairQuestion, N_("Repair the board?"), {}},
    {repairDetail,
     N_("Quillory installs the board again and starts it. Your board's saved data and the window's settings are "
        "kept."),
     {}},
    {buttonRepair, N_("Repair"), {}},
    {boardNotStopped, N_("Quillory couldn't stop its board (code {code})."), {}},
    {otherSetupBusy, N_("Quillory is getting ready in another window. Try again when it's done."), {}},
    // the problem report
    {buttonCopyReport, N_("Copy Problem Report"), {}},
    {buttonSaveReport, N_("Save Problem Report…"), {}},
    {saveReportTitle, N_("Save Problem Report"), {}},
    // TRANSLATORS: {reason} is the system's description of why the file could not be written.
    {reportNotSaved,
     N_("The problem report couldn't be saved ({reason}). Try another folder, or use Copy Problem "
        "Report instead."),
     {}},
    // the update notice, and About's versions
    {updateNotice, N_("Quillory Desk was updated. Restart it to use the new version."), {}},
    {updateRestart, N_("Restart"), {}},
    {updateClose, N_("Close"), {}},
    // TRANSLATORS: {version} is the version of the board that is running, as "1.4.2".
    {aboutBoardVersion, N_("Board version {version}"), {}},
    {aboutBoardNotRunning, N_("The board isn't running."), {}},
    {aboutBoardVersionUnknown, N_("The board is running; it doesn't say its version."), {}},
    // the setup script's output on the status screen
    // TRANSLATORS: the underscore marks the access key (Alt+D).
    {setupDetails, N_("_Details"), {}},
    {setupOutputLabel, N_("Setup output"), {}},
}};
}  // namespace

const TextTable& linuxTexts() { return kLinux; }

}  // namespace quillory
