// Every health answer arrives here; what it means depends on the phase it was asked in.
#include "app/app_delegate.h"
#include "app/settings.h"
#include "core/health.h"

namespace quillory {

namespace {
constexpr int kProbesAfterSetup = 30;
}  // namespace

void AppDelegate::askHealth(HealthQuestion question) {
  ports_.probe.health(healthURL(), guarded([this, question](Health health) { healthAnswered(question, health); }));
}

void AppDelegate::healthAnswered(const HealthQuestion& question, const Health& health) {
  switch (question.askedIn) {
    case Phase::checking: {
      // The launch decision is acted on whatever happened meanwhile.
      if (!health.up) {
        runSetup(false);
        return;
      }
      const auto bundled = bundledVersion();
      if (!health.version || !bundled || !isVersion(*bundled, /*newerThan=*/*health.version) || config_.keepOlderServer) {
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
      after(Seconds(0.5), [this, attempt] {
        if (attempt >= kProbesAfterSetup) {
          fail(config_.texts(TextId::notAnswering));
        } else {
          askHealth({Phase::setup, attempt + 1, nullptr});
        }
      });
      return;
    }
    case Phase::waiting:
      if (phase_ != Phase::waiting) return;  // an earlier poll already decided
      if (health.up) {
        waitTimer_.reset();
        showBoard();
      } else if (question.waitPolls && *question.waitPolls >= K::reconnectTriesBeforeSetup) {
        waitTimer_.reset();
        runSetup(true);
      }
      return;
    case Phase::reconnecting:
      if (phase_ != Phase::reconnecting) return;  // an earlier tick already decided
      if (health.up) {
        showBoard();  // the version is not compared here
      } else if (reconnectTries_ > K::reconnectTriesBeforeSetup - 1) {
        reconnectTimer_.reset();
        runSetup(false);
      }
      return;
    case Phase::failed:
    case Phase::opening:
    case Phase::board:
    case Phase::misplaced:
      return;  // nothing asks the server in these
  }
}

}  // namespace quillory
