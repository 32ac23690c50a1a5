/*
 * Looks up the app's texts in the gettext catalog, falling back to the source wording when no
 * translation is found.
 */
#include "platform/linux/glib/desktop_texts.h"

#include <libintl.h>

#include <string>

namespace quillory {
namespace {

std::string translate(std::string_view text, std::string_view plural, std::uint64_t count) {
  // gettext needs NUL-terminated strings, which a string_view doesn't promise; its result may
  // point into these copies, so it's returned as a string.
  const std::string one(text);
  if (plural.empty()) return dgettext(kTextDomain, one.c_str());
  const std::string other(plural);
  return dngettext(kTextDomain, one.c_str(), other.c_str(), static_cast<unsigned long>(count));
}

}  // namespace

void bindTextCatalog(const std::filesystem::path& localeFolder) {
  bindtextdomain(kTextDomain, localeFolder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const Texts& desktopTexts() {
  static const Texts texts(linuxTexts(), translate);
  return texts;
}

}  // namespace quillory
