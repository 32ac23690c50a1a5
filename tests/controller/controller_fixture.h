/*
 * Drives a real AppDelegate by hand over FakePlatform's ports. A test adjusts config and scripts
 * answers, launch() starts the controller, advance() moves virtual time, and report() and
 * endSetup() play the part of the setup script. The controller is built at the first app() call,
 * which screen() and phase() also make, so config must be complete before any of them runs.
 */
#pragma once
// The controller on the fake platform: virtual time, scripted server answers,
// a recorded web view, progress files in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "controller/app_delegate.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace quillory::testing {

namespace fs = std::filesystem;

// A page of the board other than its home.
inline constexpr const char* kTalk = "http://127.0.0.1:5055/talk";

inline Health down() { return Health::down(); }
inline Health up(std::optional<std::string> version = std::nullopt) { return Health::upWith(std::move(version)); }

inline LoadError loadError(long code, std::optional<std::string> url = std::nullopt,
                           std::string description = "Could not connect to the server.") {
  return LoadError{"NSURLErrorDomain", code, std::move(description), std::move(url)};
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources = root / "share";
    fs::create_directories(resources / "app");
    writeFile(resources / "setup.sh", "exit 0\n");
    writeFile(resources / "app" / "VERSION", "0.22.10.0\n");
    fs::create_directories(root / "bundle");
    ::setenv("QUILLORY_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("QUILLORY_WEBKIT_DIR", (root / "webkit").c_str(), 1);
    ::unsetenv("QUILLORY_SHELL_KEEP_SERVER");
    config.port = 5055;
    config.resourcesFolder = resources;
    config.bundlePath = root / "bundle";
    config.shortVersion = "0.22.10";
  }

  // Destroys the controller while the fakes still exist. A test may call it early; the second call
  // then finds nothing to reset.
  void TearDown() override { app_.reset(); }

  AppDelegate& app() {
    if (!app_) app_ = std::make_unique<AppDelegate>(p.ports(), config);
    return *app_;
  }
  const ReadyViewModel& screen() { return app().ready().model(); }
  Phase phase() { return app().phase(); }

  // Launches with the first health answer already scripted.
  void launch(Health first, double delay = 0) {
    p.probe.answer(first, delay);
    app().applicationDidFinishLaunching();
    // Delivers an answer with no delay; a delayed one stays out until advance() reaches it, which
    // leaves the phase at checking.
    p.clock.runPending();
  }
  void advance(double seconds) { p.clock.advance(seconds); }

  // Needs a setup launch to have happened: back() on an empty list is undefined.
  fs::path progressPath() const { return p.process.launches.back().environment.at("QUILLORY_PROGRESS_FILE"); }
  // The script appends one report line, or rewrites the whole file.
  void report(const std::string& line) { progressText() += line + "\n"; }
  void rewriteProgress(const std::string& text) { progressText() = text; }
  bool progressExists(const fs::path& file) const { return p.progressFiles.exists(file); }
  void endSetup(int status) {
    p.process.end(status);
    p.clock.runPending();
  }
  pid_t pid() const { return p.process.currentPid(); }

  // The board is up and showing.
  void openBoard() {
    launch(up("0.22.10.0"));
    app().didFinish();
    ASSERT_EQ(phase(), Phase::board);
  }
  const std::vector<fake::Load>& loads() { return p.shell.view()->loads; }

  std::string& progressText() {
    auto& content = p.progressFiles.files[progressPath()];
    // A missing file, or an entry without content, becomes an empty text here, so report() can
    // append to it.
    if (!content) content = std::string();
    return *content;
  }

  fake::FakePlatform p;
  AppConfig config;
  testing::TempFolder folder_{"quillory-controller"};
  // Must stay below folder_: members are initialised in declaration order, and this one reads
  // folder_.
  const fs::path root = folder_.path();
  fs::path resources;

 private:
  std::unique_ptr<AppDelegate> app_;
};

}  // namespace quillory::testing
