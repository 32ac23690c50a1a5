/*
 * Keeps, for each variable set through here, the value it replaced, and puts those values back
 * into an environment meant for a child. This process's own environment keeps the new values.
 */
#include "platform/linux/glib/own_environment.h"

#include <optional>

namespace quillory {

namespace {

// Main thread only: set before GTK starts, read when something is started.
std::map<std::string, std::optional<std::string>>& before() {
  static std::map<std::string, std::optional<std::string>> values;
  return values;
}

}  // namespace

void setOwnVariable(const std::string& name, const std::string& value) {
  // Only the first call records: if A was unset and is set to 1, then 2, the record stays nullopt
  // and children get no A.
  if (!before().contains(name)) {
    const char* was = g_getenv(name.c_str());
    before()[name] = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
  }
  g_setenv(name.c_str(), value.c_str(), TRUE);
}

void withoutOwnVariables(std::map<std::string, std::string>& environment) {
  for (const auto& [name, was] : before()) {
    if (was) {
      environment[name] = *was;
    } else {
      environment.erase(name);
    }
  }
}

void withoutOwnVariables(GAppLaunchContext* context) {
  if (context == nullptr) return;
  for (const auto& [name, was] : before()) {
    if (was) {
      g_app_launch_context_setenv(context, name.c_str(), was->c_str());
    } else {
      g_app_launch_context_unsetenv(context, name.c_str());
    }
  }
}

}  // namespace quillory
