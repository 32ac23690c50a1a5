// The board's own server: restart, stop and repair it through the modes its
// setup script declares. The script alone decides what it stops: only a server
// its own setup started, never another program on the port.
#include "app/settings.h"
#include "controller/app_delegate.h"

namespace quillory {

const LauncherModes& AppDelegate::scriptModes() {
  if (!scriptModes_) scriptModes_ = Paths::setupScriptModes(Paths::setupScript(config_.resourcesFolder));
  return *scriptModes_;
}

// Not while a setup runs or is awaited (it holds the board's folder), nor for a
// misplaced copy; the stopped screen starts the board with its own button.
bool AppDelegate::boardServerCommandsAct() const {
  switch (phase_) {
    case Phase::failed:
    case Phase::opening:
    case Phase::board:
    case Phase::reconnecting: return !setupRun_.running();
    case Phase::stopped:
    case Phase::checking:
    case Phase::setup:
    case Phase::waiting:
    case Phase::misplaced: return false;
  }
  return false;
}

// Repair also mends a board stopped on purpose.
bool AppDelegate::repairCanAct() {
  return scriptModes().repair && (boardServerCommandsAct() || phase_ == Phase::stopped);
}

void AppDelegate::restartBoard() {
  if (boardServerCommandsAct() && scriptModes().stop) stopServer(true);
}

void AppDelegate::stopBoard() {
  if (boardServerCommandsAct() && scriptModes().stop) stopServer(false);
}

void AppDelegate::repairBoard() {
  if (!repairCanAct()) return;
  const ActionQuestion question{config_.texts(TextId::repairQuestion), config_.texts(TextId::repairDetail),
                                config_.texts(TextId::buttonRepair)};
  ports_.dialogs.ask(question, callbacks_.guarded([this](bool repair) {
    // The phase may have moved on while the question was open.
    if (repair && repairCanAct()) {
      ports_.log.log("Quillory: repairing the board");
      runSetup(false, SetupMode::repair);
    }
  }));
}

void AppDelegate::startBoard() {
  if (phase_ == Phase::stopped) start();
}

void AppDelegate::stopServer(bool thenServe) {
  ports_.log.log(thenServe ? "Quillory: restarting the board" : "Quillory: stopping the board");
  serveAfterStop_ = thenServe;
  runSetup(false, SetupMode::stop);
}

void AppDelegate::stopEnded(const SetupEnding& ending) {
  setupMode_ = SetupMode::serve;
  switch (ending.outcome) {
    case SetupEnding::Outcome::stopped: fail(ending.message); return;
    case SetupEnding::Outcome::busy: fail(config_.texts(TextId::otherSetupBusy)); return;
    case SetupEnding::Outcome::failed:
      fail(ending.reported ? ending.message
                           : config_.texts(TextId::boardNotStopped, {{"code", std::to_string(ending.status)}}));
      return;
    case SetupEnding::Outcome::succeeded: break;
  }
  runningBoardVersion_.reset();
  boardUp_ = false;
  if (serveAfterStop_) {
    runSetup(false);
    return;
  }
  enterPhase(Phase::stopped);
  ready_.stopped();
}

}  // namespace quillory
