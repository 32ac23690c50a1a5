/*
 * Turns raw setting values, paths and file bytes into usable values, and looks up the user's home
 * folder. A malformed setting ends like an absent one: the port becomes kDefaultPort and the stall
 * time nothing, with no error for the caller to see.
 */
#include "core/settings_rules.h"

#include <locale.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "core/unicode_text.h"

namespace quillory {

std::int64_t portFromSetting(std::optional<std::string_view> value) {
  if (!value || value->empty()) return kDefaultPort;
  std::string_view v = *value;
  bool negative = false;
  if (v.front() == '+' || v.front() == '-') {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) return kDefaultPort;
  for (char c : v)
    if (c < '0' || c > '9') return kDefaultPort;
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // Digits too many for int64 end here, since from_chars reports them as out of range.
  if (ec != std::errc{} || ptr != v.data() + v.size()) return kDefaultPort;
  // A negative number is parsed but then fails the range test, so "-8080" gives the default.
  if (negative) n = -n;
  return (n >= 1024 && n <= 65535) ? n : kDefaultPort;
}

namespace {
// The POSIX locale, whatever the process's own locale says about decimal points.
locale_t posixLocale() {
  // Made once, on the first call, and kept for the life of the process; a failed creation is kept
  // as null too.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}
}  // namespace

std::optional<double> stallOverrideFromSetting(std::optional<std::string_view> value) {
  if (!value || value->empty()) return std::nullopt;
  // strtod skips leading white space by itself, so " 5" would otherwise pass as a whole value.
  switch (value->front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return std::nullopt;
    default: break;
  }
  const locale_t loc = posixLocale();
  if (loc == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string copy(*value);  // NUL-terminated; an embedded NUL stops strtod short of the end
  char* end = nullptr;
  const double d = strtod_l(copy.c_str(), &end, loc);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // Written as a negation so that "nan", which strtod accepts, is turned down as well; "inf"
  // passes.
  if (!(d >= 1.0)) return std::nullopt;
  return d;
}

std::string expandTilde(std::string_view path, std::string_view home) {
  if (path == "~") return std::string(home);
  if (path.size() >= 2 && path[0] == '~' && path[1] == '/') {
    // Trailing slashes go so that the join has just one: "/home/a/" with "~/x" gives "/home/a/x".
    // A home of "/" is emptied below and gives "/x", not "//x".
    std::string_view base = home;
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    std::string out(base);
    if (out == "/") out.clear();
    out.append(path.substr(1));
    return out;
  }
  return std::string(path);
}

std::string trimmedVersionText(std::string_view bytes) {
  // A file that is not UTF-8 cannot be read as text: no version from it.
  if (!text::isValidUtf8(bytes)) return {};
  const std::u32string cps = text::decode(bytes);
  return text::encode(text::trim(std::u32string_view(cps), text::isWhiteOrNewline));
}

std::string userHomeFolder() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no size, hence the fixed start.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  for (int attempt = 0; attempt < 6; ++attempt) {
    passwd pw{};
    passwd* result = nullptr;
    const int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result);
    // The entry did not fit: try again with four times the room, for six attempts at most.
    if (rc == ERANGE) {
      buf.resize(buf.size() * 4);
      continue;
    }
    // pw_dir points into buf, so it is copied into the returned string before buf goes away.
    if (rc == 0 && result && result->pw_dir && *result->pw_dir) return result->pw_dir;
    break;
  }
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  return "/";
}

}  // namespace quillory
