/*
 * Builds the problem report as one text, and stores and reads back the list of status screens
 * shown. formatProblemReport appends section after section through heading and field, then passes
 * the whole text through withHomeAsTilde and cleanLines, and last cuts it to its total size.
 * Values that must stay on one line go through oneLine first, which also lets parseStatusScreens
 * rely on tabs and line breaks as separators.
 */
#include "core/problem_report.h"

#include <algorithm>

#include "core/unicode_text.h"

namespace quillory {
namespace {

// Every byte of a non-ASCII UTF-8 character counts as part of a name, so "/home/ann" is not found
// inside "/home/anné".
bool continuesName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Whether the home ending at `end` is the whole of a path component.
bool endsComponent(std::string_view text, std::size_t end) {
  if (end == text.size()) return true;
  const char c = text[end];
  // A dot ends the component only if no name goes on after it: "/home/ann." matches,
  // "/home/ann.old" does not.
  if (c == '.') return end + 1 == text.size() || !continuesName(text[end + 1]);  // "~." ends a sentence
  return !continuesName(c);
}

// Whether the home starting at `at` is not the tail of a longer path ("/x/home/ann").
bool startsPath(std::string_view text, std::size_t at) {
  if (at == 0) return true;
  const char c = text[at - 1];
  return !continuesName(c) && c != '.' && c != '/' && c != '~';
}

// Tabs and line breaks in a one-line field would start lines of their own.
std::string oneLine(std::string_view s) {
  std::string out(s);
  const auto breaksLine = [](char c) { return c == '\n' || c == '\r' || c == '\t'; };
  std::replace_if(out.begin(), out.end(), breaksLine, ' ');
  return out;
}

// Valid UTF-8, no control characters but tab and line break, each line capped
// at a character boundary.
std::string cleanLines(std::string_view text, std::size_t lineBytes) {
  static constexpr std::string_view kCut = " [line cut]";
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    UChar32 c = text::nextCodePoint(text, i);
    // Dropping the carriage return turns CRLF line ends into plain line breaks.
    if (c == '\r') continue;
    // A negative c marks ill-formed UTF-8; it and the control characters become U+FFFD, so the
    // damage stays visible.
    if (c < 0 || (c != '\t' && c != '\n' && text::isControl(static_cast<char32_t>(c)))) c = 0xFFFD;
    if (c < 0x80) {
      clean += static_cast<char>(c);
    } else {
      clean += text::encode(std::u32string(1, static_cast<char32_t>(c)));
    }
  }
  std::string out;
  out.reserve(clean.size());
  std::string_view rest = clean;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.size() > lineBytes) {
      // The note takes 11 bytes of the limit, so a limit of 100 keeps at most 89 bytes of the
      // line. The loop below steps back while the first dropped byte is a continuation byte, so no
      // character is split.
      std::size_t keep = lineBytes > kCut.size() ? lineBytes - kCut.size() : 0;
      while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
      out += line.substr(0, keep);
      out += kCut;
    } else {
      out += line;
    }
    // Every line gets a break, also a last one that came without it.
    out += '\n';
  }
  return out;
}

void heading(std::string& out, std::string_view title) {
  out += "\n== ";
  out += title;
  out += " ==\n";
}

void field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  // An empty value still gets its line, so a fact that could not be found shows up as "unknown".
  out += value.empty() ? "unknown" : oneLine(value);
  out += '\n';
}

}  // namespace

std::string withHomeAsTilde(std::string_view text, const std::vector<std::string>& homes) {
  std::vector<std::string> wanted;
  for (std::string home : homes) {
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // A home of "/" or a relative one is left out: "/" would match at the start of any absolute
    // path.
    if (home.size() < 2 || home.front() != '/') continue;
    wanted.push_back(std::move(home));
  }
  // Longest first, so that with homes "/home/ann" and "/home/ann/work" the longer one is tried
  // before its own prefix.
  std::sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '/') {
      for (const std::string& home : wanted) {
        if (text.compare(i, home.size(), home) == 0 && startsPath(text, i) && endsComponent(text, i + home.size())) {
          out += '~';
          i += home.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string_view lastLines(std::string_view text, std::size_t count) {
  if (count == 0) return {};
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;  // the last line's own break
  std::size_t at = end;
  for (std::size_t seen = 0; at > 0; --at) {
    // Stops just after the break that precedes the wanted lines: the last 2 of "a\nb\nc\n" are
    // "b\nc\n". A text with fewer lines is returned whole.
    if (text[at - 1] == '\n' && ++seen == count) break;
  }
  return text.substr(at);
}

std::string statusScreensText(const std::vector<StatusScreenShown>& screens) {
  std::string out;
  for (const StatusScreenShown& s : screens)
    out += oneLine(s.time) + '\t' + oneLine(s.title) + '\t' + oneLine(s.detail) + '\n';
  return out;
}

std::vector<StatusScreenShown> parseStatusScreens(std::string_view text) {
  std::vector<StatusScreenShown> screens;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
    // A line needs two tabs to be read; any further tab stays in the detail.
    if (b == std::string_view::npos) continue;  // not one of ours
    screens.push_back(
        {std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)), std::string(line.substr(b + 1))});
  }
  return screens;
}

std::string formatProblemReport(const ProblemReportFacts& f, const ReportLimits& limits) {
  std::string out = "Quillory Desk problem report\n";
  field(out, "Created", f.created);

  heading(out, "Versions");
  field(out, "Quillory Desk", f.appVersion);
  field(out, "Board (running)", f.boardVersion);

  heading(out, "System");
  field(out, "OS", f.osName);
  field(out, "OS version", f.osVersion);
  field(out, "Session", f.session);
  for (const auto& [name, version] : f.libraries) field(out, name, version);

  heading(out, "Graphics");
  field(out, "Renderer", f.renderer);

  heading(out, "Web view sandbox");
  field(out, "Check", f.sandbox);

  heading(out, "Board port");
  field(out, "Listener", f.portOwner);

  heading(out, "Folders");
  field(out, "Data", f.dataFolder);
  field(out, "Logs", f.logFolder);

  heading(out, "Environment");
  if (f.environment.empty()) out += "(no QUILLORY_* variable set)\n";
  for (const auto& [name, value] : f.environment) out += oneLine(name) + "=" + oneLine(value) + "\n";

  heading(out, "Status screens shown");
  if (f.statusScreens.empty()) out += "(" + oneLine(f.statusScreensAbsent) + ")\n";
  for (const StatusScreenShown& s : f.statusScreens) {
    out += oneLine(s.time) + "  " + oneLine(s.title);
    if (!s.detail.empty()) out += " — " + oneLine(s.detail);
    out += '\n';
  }

  for (const ReportLog& log : f.logs) {
    heading(out, log.title);
    if (!log.path.empty()) field(out, "File", log.path);
    // A log without text gives the reason it is absent, which is kept apart from a log that was
    // read and is empty.
    if (!log.text) {
      out += "(" + oneLine(log.absent) + ")\n";
      continue;
    }
    const std::string_view tail = lastLines(*log.text, limits.tailLines);
    if (tail.empty()) {
      out += "(empty)\n";
      continue;
    }
    out += tail;
    if (out.back() != '\n') out += '\n';
  }

  // Homes are replaced before lines are cut, since a path cut in the middle would no longer match
  // and part of the home would stay in the report.
  out = cleanLines(withHomeAsTilde(out, f.homes), limits.lineBytes);
  if (out.size() > limits.totalBytes) {
    const std::string note = "[the report is cut here: it had " + std::to_string(out.size()) + " bytes]\n";
    const std::size_t room = limits.totalBytes > note.size() ? limits.totalBytes - note.size() : 0;
    // Cuts after the last line break that fits, so no line or character is split. For 1500 bytes
    // and a limit of 1000 the note takes 44, which leaves room for 956; the search starts at index
    // 955. If no break fits, only the note remains.
    std::size_t cut = out.rfind('\n', room == 0 ? 0 : room - 1);
    cut = cut == std::string::npos || room == 0 ? 0 : cut + 1;
    out.resize(cut);
    out += note;
  }
  return out;
}

}  // namespace quillory
