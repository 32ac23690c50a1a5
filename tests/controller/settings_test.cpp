// Locations read from the environment at every use.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/settings.h"
#include "core/settings_rules.h"
#include "tests/support/temp_folder.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before each test, so neither the developer's own environment nor a value set by an
    // earlier test in this process reaches the defaults checked below.
    for (const char* v : {"QUILLORY_DATA_HOME", "QUILLORY_WEBKIT_DIR", "XDG_DATA_HOME"}) ::unsetenv(v);
  }
  testing::TempFolder folder_{"quillory-paths"};
  // Reads folder_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  const fs::path root = folder_.path();
  const fs::path home = userHomeFolder();
};

TEST_F(PathsTest, DataHomeAndWebkitRootFollowTheEnvironment) {
  EXPECT_EQ(Paths::dataHome(), home / ".local/share/quillory-desk");
  EXPECT_EQ(Paths::webkitRoot(), home / ".local/share");
  EXPECT_EQ(Paths::webkitOverride(), std::nullopt);

  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // The data home adds the app's own folder name to the base, while the WebKit root is the base
  // itself.
  EXPECT_EQ(Paths::dataHome(), fs::path("/srv/data/quillory-desk"));
  EXPECT_EQ(Paths::webkitRoot(), fs::path("/srv/data"));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(Paths::webkitRoot(), home / ".local/share");

  ::setenv("QUILLORY_DATA_HOME", "~/Quillory", 1);
  EXPECT_EQ(Paths::dataHome(), home / "Quillory");
  EXPECT_EQ(Paths::logs(), home / "Quillory" / "logs");
  ::setenv("QUILLORY_DATA_HOME", "", 1);
  // Empty counts as unset. XDG_DATA_HOME still holds the relative path from above, which is
  // ignored too, so the default under the home folder is left.
  EXPECT_EQ(Paths::dataHome(), home / ".local/share/quillory-desk");

  ::setenv("QUILLORY_WEBKIT_DIR", "/srv/webkit", 1);
  EXPECT_EQ(Paths::webkitRoot(), fs::path("/srv/webkit"));
}

TEST_F(PathsTest, BundledVersionIsTheTrimmedFileElseTheAppVersion) {
  fs::create_directories(root / "app");
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // next line reads it.
  std::ofstream(root / "app" / "VERSION") << "  0.22.9.8\n";
  EXPECT_EQ(Paths::bundledVersion(root, "1.0"), "0.22.9.8");
  // Only a newline, which trims to nothing and counts as no version.
  std::ofstream(root / "app" / "VERSION") << "\n";
  EXPECT_EQ(Paths::bundledVersion(root, "1.0"), "1.0");
  fs::remove(root / "app" / "VERSION");
  EXPECT_EQ(Paths::bundledVersion(root, std::nullopt), std::nullopt);
  EXPECT_EQ(Paths::bundledVersion(std::nullopt, "1.0"), "1.0");
  EXPECT_EQ(Paths::setupScript(root), root / "setup.sh");
  EXPECT_EQ(Paths::setupScript(std::nullopt), std::nullopt);
}

TEST_F(PathsTest, TheBundleHoldsTheExecutablesBinFolder) {
  const auto bundle = Paths::bundle();
  ASSERT_TRUE(bundle);
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  // Two levels up from the running test program: /x/bin/program gives /x.
  EXPECT_EQ(*bundle, exe.parent_path().parent_path());
  EXPECT_EQ(Paths::resourcesFolder(), *bundle / "share" / "quillory-desk");
}

}  // namespace
}  // namespace quillory
