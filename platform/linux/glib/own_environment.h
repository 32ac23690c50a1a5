#pragma once
// Variables the app sets in its own environment for itself and for its web
// processes, which WebKit starts with this environment: what the app hands on
// to anything else it starts (the setup script, the user's handler of a link)
// is the environment as it found it.
#include <gio/gio.h>

#include <map>
#include <string>

namespace quillory {

// Sets `name`, remembering what it was (set or not) the first time.
void setOwnVariable(const std::string& name, const std::string& value);

// `environment` as it was before `setOwnVariable`.
void withoutOwnVariables(std::map<std::string, std::string>& environment);
void withoutOwnVariables(GAppLaunchContext* context);

}  // namespace quillory
