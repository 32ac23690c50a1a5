/*
 * Cleans and shortens a notification's title and body as code points, then encodes them as UTF-8;
 * only the body is escaped.
 */
#include "core/notification_text.h"

#include "core/unicode_text.h"

namespace quillory {

namespace {

std::u32string plain(std::string_view raw, bool keepLineBreaks, std::size_t maxGraphemes) {
  std::u32string out;
  for (char32_t c : text::decode(raw)) {
    if (c == U'\t' || (c == U'\n' && !keepLineBreaks) || c == U'\r') {
      out.push_back(U' ');
    } else if (c == U'\n' || (!text::isControl(c) && !text::isDirectionControl(c))) {
      out.push_back(c);
    }
  }
  // The "…" counts towards the limit: a title of 130 clusters keeps 119 and the mark.
  if (text::graphemeCount(out) > maxGraphemes) out = text::firstGraphemes(out, maxGraphemes - 1) + U"…";
  return out;
}

std::string escaped(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    switch (c) {
      case U'&': out += U"&amp;"; break;
      case U'<': out += U"&lt;"; break;
      case U'>': out += U"&gt;"; break;
      default: out.push_back(c);
    }
  }
  return text::encode(out);
}

}  // namespace

NotificationText desktopNotificationText(std::string_view title, std::string_view body) {
  // The body is escaped after it is cut, so no entity is split, though the escaped text may exceed
  // the limit.
  return {text::encode(plain(title, false, kNotificationTitleLength)),
          escaped(plain(body, true, kNotificationBodyLength))};
}

}  // namespace quillory
