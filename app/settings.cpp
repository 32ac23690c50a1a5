// K and Paths. No GLib here: the XDG data folder is computed by hand.
#include "app/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/settings_rules.h"

namespace fs = std::filesystem;

namespace {

// Turns environment variables and the path of the running executable into the port, folders and
// start values the program uses. The path functions read overrides through nonEmptyEnv, so an
// empty variable counts as unset, while port and stallOverride hand the raw value, empty or
// missing, to their parsers. Those two keep their first result, so a later change to the
// environment reaches the paths but not them.
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // The view points into the environment's own storage, so use or copy it before the variable
  // changes.
  return std::string_view(v);
}

std::optional<std::string> nonEmptyEnv(const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return std::string(*v);
}

// $XDG_DATA_HOME when absolute (the XDG rule), else <home>/.local/share.
fs::path xdgDataHome() {
  // A relative value such as "data" or "~/data" is ignored, not expanded.
  if (auto v = nonEmptyEnv("XDG_DATA_HOME"); v && fs::path(*v).is_absolute()) return fs::path(*v);
  return fs::path(quillory::userHomeFolder()) / ".local" / "share";
}

fs::path expandedPath(const std::string& value) {
  return fs::path(quillory::expandTilde(value, quillory::userHomeFolder()));
}

}  // namespace

namespace quillory::K {

std::int64_t port() {
  static const std::int64_t value = portFromSetting(env("QUILLORY_SHELL_PORT"));
  return value;
}

std::optional<double> stallOverride() {
  static const std::optional<double> value = stallOverrideFromSetting(env("QUILLORY_SHELL_STALL_SECONDS"));
  return value;
}

}  // namespace quillory::K

namespace quillory::Paths {

fs::path dataHome() {
  // The override is the whole folder: "quillory-desk" is not appended to it.
  if (auto v = nonEmptyEnv("QUILLORY_DATA_HOME")) return expandedPath(*v);
  return xdgDataHome() / "quillory-desk";
}

fs::path logs() { return dataHome() / "logs"; }

std::optional<fs::path> webkitOverride() {
  if (auto v = nonEmptyEnv("QUILLORY_WEBKIT_DIR")) return expandedPath(*v);
  return std::nullopt;
}

fs::path webkitRoot() {
  if (auto o = webkitOverride()) return *o;
  return xdgDataHome();
}

std::optional<fs::path> bundle() {
  std::error_code ec;
  // With ec, a failed read yields nullopt instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  // <prefix>/bin/quillory-desk -> <prefix>
  return exe.parent_path().parent_path();
}

std::optional<fs::path> resourcesFolder() {
  auto b = bundle();
  if (!b) return std::nullopt;
  return *b / "share" / "quillory-desk";
}

std::optional<fs::path> setupScript(const std::optional<fs::path>& resources) {
  if (!resources) return std::nullopt;
  return *resources / "setup.sh";
}

LauncherModes setupScriptModes(const std::optional<fs::path>& script) {
  if (!script) return {};
  std::ifstream in(*script, std::ios::binary);
  std::string head(kLauncherModesHead, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A script shorter than the buffer ends the read early; without this cut the leftover NUL bytes
  // would reach launcherModes. An unopened file gives a count of 0, hence an empty head.
  head.resize(static_cast<std::size_t>(in.gcount()));
  return launcherModes(head);
}

std::optional<std::string> bundledVersion(const std::optional<fs::path>& resources,
                                          std::optional<std::string_view> shortVersion) {
  if (resources) {
    std::ifstream in(*resources / "app" / "VERSION", std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      std::string trimmed = trimmedVersionText(text.str());
      // A blank VERSION file falls through to shortVersion, as a missing one does.
      if (!trimmed.empty()) return trimmed;
    }
  }
  if (shortVersion) return std::string(*shortVersion);
  return std::nullopt;
}

}  // namespace quillory::Paths

namespace quillory {

// Leaves texts at its macTexts() default, so a front end wanting another table must set it
// afterwards.
AppConfig AppConfig::fromEnvironment() {
  AppConfig c;
  c.port = K::port();
  c.stallOverride = K::stallOverride();
  c.resourcesFolder = Paths::resourcesFolder();
  // An empty path stands for a bundle that was not found.
  c.bundlePath = Paths::bundle().value_or(fs::path());
  c.bundleIdentifier = std::string(K::appId);
  c.shortVersion = QUILLORY_SHORT_VERSION;
  // An unset variable is an empty optional, which never equals "1", so it gives false.
  c.keepOlderServer = env("QUILLORY_SHELL_KEEP_SERVER") == std::optional<std::string_view>("1");
  c.developerTools = env("QUILLORY_DESK_DEVELOPER_TOOLS") == std::optional<std::string_view>("1");
  return c;
}

}  // namespace quillory
