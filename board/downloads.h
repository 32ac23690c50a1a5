#pragma once
// The board's downloads: each one's reserved name in the Downloads folder and
// its private staging folder, from the web view's first question to the file
// delivered or everything of it removed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/callbacks.h"
#include "app/ports.h"
#include "core/texts.h"

namespace quillory {

// What a staging folder's record says: "<pid> <device> <inode> <state> <size>
// <temp inode>\n<temp name>\n<reserved path>". An older run's record is only
// the first three numbers and the path.
struct DownloadRecord {
  long pid = 0;
  std::uint64_t device = 0, inode = 0;  // the reservation
  // The web view finished a whole body of `size` bytes: the staged file is
  // the download, and only the move onto the reserved name may be missing.
  bool finished = false;
  std::uint64_t size = 0;
  std::string tempName;  // the hidden copy in the Downloads folder, named before it is made
  std::uint64_t tempInode = 0;
  std::filesystem::path file;
};
std::string formatDownloadRecord(const DownloadRecord& record);
std::optional<DownloadRecord> parseDownloadRecord(const std::string& text);

// What a launch does with what an ended run left of one download.
enum class LeftoverFate {
  discard,     // a download that never finished: all of it goes
  delivered,   // the move was done, only its staging is left
  finishMove,  // a whole staged file: moved onto its name now
};
struct LeftoverFacts {
  bool stagedIsWhole = false;  // the staged file is there with the recorded size
  bool nameHoldsCopy = false;  // the reserved name is the recorded copy itself
};
LeftoverFate leftoverFate(const DownloadRecord& record, const LeftoverFacts& facts);

class Downloads {
 public:
  Downloads(Workspace& workspace, Clock& clock, SystemLog& log, Texts texts);
  ~Downloads();  // stops the copies still running, as discardAll does
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  // A safe, numbered name reserved at once, and where the web view writes;
  // nothing cancels the download (a beep when it cannot be saved).
  std::optional<DownloadDestination> destination(DownloadId id, const std::string& suggestedName);
  // Moves the finished file onto its reservation: at once on the same file
  // system, else copied off the main thread and put there when whole. False
  // (and a beep) when it could not be.
  bool finished(DownloadId id);
  void failed(DownloadId id);
  // At quit: a download cut short leaves neither an empty file under its name
  // nor its staging. A copy still running stops; its staged file stays for the
  // next launch to move.
  void discardAll();
  // At launch: what an earlier run that has ended left; a download it had
  // finished but not moved is moved now.
  void removeLeftovers();

  // Where a download that does not fit the Downloads folder's disk is kept.
  static std::filesystem::path keptFolder();

  // The steps of a copy, for tests that stop it there: `copying` before each
  // chunk and `copied` once all is written (on the copy's thread), `placed`
  // once it has its name, before the staging goes (on the main thread).
  enum class MoveStep { copying, copied, placed };
  void observeMoves(std::function<void(MoveStep, std::uint64_t copied)> observer) { observer_ = std::move(observer); }

  struct Move;

 private:
  struct Pending {
    std::filesystem::path file;  // the reservation: an empty file we created
    std::uint64_t device = 0, inode = 0;
    std::filesystem::path staging;  // our private folder the web view writes into
  };
  enum class Outcome { refused, delivered, moving, kept };
  // Puts the staged file of `pending` onto its name, or starts the copy that will.
  Outcome place(const Pending& pending);
  void moveFinished(const std::shared_ptr<Move>& move);
  // The whole file, when its disk is full: kept in keptFolder(), and the user told.
  void keepAside(const Pending& pending, int error);

  Workspace& workspace_;
  Clock& clock_;
  SystemLog& log_;
  Texts texts_;
  std::map<DownloadId, Pending> pending_;
  std::list<std::shared_ptr<Move>> moves_;
  std::function<void(MoveStep, std::uint64_t)> observer_;
  Callbacks callbacks_{clock_};
};

}  // namespace quillory
