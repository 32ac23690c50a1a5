#pragma once
// A page's notification as the desktop is given it: plain text of a bounded
// length. Notification servers render markup in the body, and a page's title
// and body are the page's to choose.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillory {

inline constexpr std::size_t kNotificationTitleLength = 120;  // grapheme clusters
inline constexpr std::size_t kNotificationBodyLength = 1000;

struct NotificationText {
  std::string title;  // one line
  std::string body;   // line breaks kept; markup characters escaped
};

// Ill-formed UTF-8 becomes U+FFFD; control and direction characters go (a tab
// becomes a space, and a line break stays in the body, a space in the title);
// each part is cut at its length with "…"; the body's "&", "<" and ">" become
// the entities a server that renders markup shows as themselves.
NotificationText desktopNotificationText(std::string_view title, std::string_view body);

}  // namespace quillory
