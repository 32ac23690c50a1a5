/*
 * Stores what each call was given in public members and answers from values the test sets
 * beforehand. Nothing completes by itself: a save stays pending until the test calls the `done`
 * kept with it.
 */
#pragma once
// The problem report's platform side, recorded: a fixed time, the status
// screen file in memory, what was copied and the save dialog's pending answer.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ports.h"

namespace quillory::fake {

class FakeProblemReports final : public ProblemReports {
 public:
  std::string localTime() override { return time; }
  bool saveStatusScreens(const std::string& text) override {
    ++saves;
    // A failed save still counts in `saves`, but the text stored earlier stays as it was.
    if (!saveWorks) return false;
    statusScreens = text;
    return true;
  }
  ProblemReportFacts gather(std::int64_t port, const std::optional<std::filesystem::path>& failureLog) override {
    // Only the latest call's arguments are kept, and they have no influence on the facts returned.
    gatheredPort = port;
    gatheredFailureLog = failureLog;
    return facts;
  }
  void copyToClipboard(const std::string& text) override { copied.push_back(text); }
  void save(const std::string& suggestedName, const std::string& text,
            std::function<void(std::optional<std::string>)> done) override {
    // Requests pile up in call order, so several can be pending together.
    saved.push_back({suggestedName, text, std::move(done)});
  }

  struct Save {
    std::string name;
    std::string text;
    std::function<void(std::optional<std::string>)> done;
  };
  std::string time = "2024-05-01 12:34:56";
  bool saveWorks = true;
  int saves = 0;
  std::string statusScreens;
  ProblemReportFacts facts;
  std::int64_t gatheredPort = 0;
  std::optional<std::filesystem::path> gatheredFailureLog;
  std::vector<std::string> copied;
  std::vector<Save> saved;
};

}  // namespace quillory::fake
