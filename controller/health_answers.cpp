// Every health answer arrives here; what it means depends on the phase it was asked in.
#include <unistd.h>

#include "app/settings.h"
#include "controller/app_delegate.h"
#include "core/health.h"

namespace quillory {

namespace {
constexpr int kProbesAfterSetup = 30;
}  // namespace

void AppDelegate::askHealth(HealthQuestion question) {
  ports_.probe.health(healthURL(),
                      callbacks_.guarded([this, question](Health health) { healthAnswered(question, health); }));
}

PortListener AppDelegate::boardListener() {
  const PortListener listener = ports_.sockets.listenerAt(Loopback::v4, config_.port);
  if (listener.owner == PortListener::Owner::unknown && !portOwnerUnknownLogged_) {
    // Nothing another user does makes the kernel's tables unreadable to us.
    portOwnerUnknownLogged_ = true;
    ports_.log.log("Quillory: couldn't tell who listens on " + boardSocketText() + " (" + listener.problem + ")");
  }
  return listener;
}

std::string AppDelegate::boardSocketText() const {
  return loopbackText(Loopback::v4) + ":" + std::to_string(config_.port);
}

PortListener::Owner AppDelegate::guardBoardPort() {
  const PortListener listener = boardListener();
  if (listener.owner != PortListener::Owner::anotherUser || phase_ == Phase::failed) return listener.owner;
  const std::string address = boardSocketText();
  failWithDetails(config_.texts(TextId::portTaken, {{"port", std::to_string(config_.port)}}),
                  {"A connection to " + address + " reaches the socket listening on " + listener.socket +
                   ", which belongs to uid " + std::to_string(listener.uid) + "; Quillory Desk runs as uid " +
                   std::to_string(::geteuid()) + "."});
  // Its answers could have left a cache or a cookie that would act as the
  // board later, with the user's own server back.
  if (webView_) {
    webView_->forgetSiteData();
    ports_.log.log(
        "Quillory: removed the window's service workers, caches and cookies: another user's program "
        "listened on " +
        address);
  }
  return listener.owner;
}

void AppDelegate::healthAnswered(const HealthQuestion& question, const Health& health) {
  // Answers that come too late, or in a phase that asks nothing: ignored.
  switch (question.askedIn) {
    case Phase::checking:
    case Phase::setup: break;  // acted on whatever happened meanwhile
    case Phase::waiting:
    case Phase::reconnecting:
      if (phase_ != question.askedIn) return;  // an earlier answer already decided
      break;
    case Phase::failed:
    case Phase::opening:
    case Phase::board:
    case Phase::misplaced:
    case Phase::stopped: return;  // nothing asks the server in these
  }
  // Whatever answered, up or down, another user's server is not asked again,
  // shown, or set up over.
  if (guardBoardPort() == PortListener::Owner::anotherUser) return;
  boardUp_ = health.up;
  runningBoardVersion_ = health.up ? health.version : std::nullopt;
  switch (question.askedIn) {
    case Phase::checking: {
      if (!health.up) {
        runSetup(false);
        return;
      }
      const auto bundled = bundledVersion();
      if (!health.version || !bundled || !isVersion(*bundled, /*newerThan=*/*health.version) ||
          config_.keepOlderServer) {
        showBoard();
        return;
      }
      ports_.log.log("Quillory: server is " + *health.version + " but " + *bundled +
                     " is installed — running setup to switch");
      runSetup(false);
      return;
    }
    case Phase::setup: {
      // The probes after a successful setup; the phase is not looked at.
      if (health.up) {
        showBoard();
        return;
      }
      const int attempt = question.attempt;
      callbacks_.after(Seconds(0.5), [this, attempt] {
        if (attempt >= kProbesAfterSetup) {
          fail(config_.texts(TextId::notAnswering));
        } else {
          askHealth({Phase::setup, attempt + 1, 0});
        }
      });
      return;
    }
    case Phase::waiting:
      if (health.up) {
        showBoard();
      } else if (HealthPoller::setupDue(question.try_)) {
        runSetup(true);
      }
      return;
    case Phase::reconnecting:
      if (health.up) {
        showBoard();  // the version is not compared here
      } else if (HealthPoller::setupDue(question.try_)) {
        runSetup(false);
      }
      return;
    case Phase::failed:
    case Phase::opening:
    case Phase::board:
    case Phase::misplaced:
    case Phase::stopped: return;
  }
}

}  // namespace quillory
