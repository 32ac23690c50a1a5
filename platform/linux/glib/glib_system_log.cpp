/*
 * Sends a line by one of two routes: GLib's structured writer when standard error is the journal
 * or the console charset is UTF-8, otherwise a record stamped, escaped and written here straight
 * to the descriptor. No state is kept between calls.
 */
#include "platform/linux/glib/glib_system_log.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>

namespace quillory {

namespace {

// GLib's own escaping of a message for a terminal, without its charset conversion.
std::string escaped(const std::string& line) {
  std::string out;
  const char* p = line.c_str();
  const char* end = p + line.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks an invalid sequence, -2 one cut short. Only one byte is consumed, so decoding
    // resumes right after it: a lone byte E9 before "a" gives \xe9, then "a".
    if (c == gunichar(-1) || c == gunichar(-2)) {
      char hex[8];
      g_snprintf(hex, sizeof hex, "\\x%02x", guint(guchar(*p)));
      out += hex;
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    if (c != '\n' && c != '\t' && (c < 0x20 || (c >= 0x7f && c < 0xa0))) {
      char hex[8];
      g_snprintf(hex, sizeof hex, "\\u%04x", guint(c));
      out += hex;
    } else {
      out.append(p, next);
    }
    p = next;
  }
  return out;
}

// The record GLib's standard-stream writer makes, written in one piece.
void writeToStandardError(const std::string& line) {
  gint64 now = g_get_real_time();
  time_t seconds = time_t(now / G_USEC_PER_SEC);
  struct tm local = {};
  localtime_r(&seconds, &local);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  char millis[8];
  // From microseconds: 5234567 / 1000 is 5234, and % 1000 leaves ".234".
  g_snprintf(millis, sizeof millis, ".%03d", int((now / 1000) % 1000));
  std::string record = std::string(GLibSystemLog::domain) + "-Message: " + stamp + millis + ": " + escaped(line) + "\n";
  // The write below bypasses stdio, so text already buffered there must go out first to keep its
  // place.
  fflush(stderr);
  const char* p = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= std::size_t(n);
  }
}

}  // namespace

void GLibSystemLog::log(const std::string& line) {
  const char* charset = nullptr;
  bool journal = g_log_writer_is_journald(fileno(stderr));
  if (journal || g_get_console_charset(&charset)) {
    const GLogField fields[] = {
        {"MESSAGE", line.c_str(), -1},
        {"GLIB_DOMAIN", domain, -1},
        {"PRIORITY", "5", -1},  // what GLib gives G_LOG_LEVEL_MESSAGE
    };
    g_log_structured_array(G_LOG_LEVEL_MESSAGE, fields, G_N_ELEMENTS(fields));
    return;
  }
  // GLib's writer would turn "—" and "…" into "?" outside a UTF-8 locale.
  writeToStandardError(line);
}

}  // namespace quillory
