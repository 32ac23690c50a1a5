#pragma once
// The Linux front end's texts: the Linux table, translated through the
// "quillory-desk" gettext catalog when one for the user's language is installed.
#include <filesystem>

#include "core/texts.h"

namespace quillory {

inline constexpr const char* kTextDomain = "quillory-desk";

// Where the catalogs are looked for: <localeFolder>/<language>/LC_MESSAGES/quillory-desk.mo.
void bindTextCatalog(const std::filesystem::path& localeFolder);

const Texts& desktopTexts();

}  // namespace quillory
