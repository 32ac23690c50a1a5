/*
 * Finds the first declaring comment line in the start of a script and turns its words into flags.
 * It cuts lines, then words, off the front of a view and copies no text.
 */
#include "core/launcher_modes.h"

namespace quillory {

namespace {
constexpr std::string_view kKey = "quillory-launcher-modes:";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

LauncherModes launcherModes(std::string_view head) {
  head = head.substr(0, kLauncherModesHead);
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    // Without a newline, end is npos: the line takes all that is left and head becomes empty,
    // which ends the loop.
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    // Only a comment line of its own: "#", blanks, the key.
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (i >= line.size() || line[i] != '#') continue;
    ++i;
    while (i < line.size() && isSpace(line[i])) ++i;
    if (line.substr(i, kKey.size()) != kKey) continue;
    line.remove_prefix(i + kKey.size());
    LauncherModes modes;
    while (!line.empty()) {
      // Trailing separators give an empty word with stop at the line's end, so the line empties
      // and the loop ends.
      std::size_t start = 0;
      while (start < line.size() && (isSpace(line[start]) || line[start] == ',')) ++start;
      std::size_t stop = start;
      while (stop < line.size() && !isSpace(line[stop]) && line[stop] != ',') ++stop;
      const std::string_view word = line.substr(start, stop - start);
      if (word == "stop") modes.stop = true;
      if (word == "repair") modes.repair = true;
      line.remove_prefix(stop);
    }
    return modes;
  }
  return {};
}

}  // namespace quillory
