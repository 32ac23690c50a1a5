#pragma once
// The problem report: plain text a maintainer reads, made from facts gathered
// elsewhere. The user's home folder is written "~", every line and the whole
// text are capped, and bytes that are not UTF-8 become U+FFFD.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory {

// A log the report ends with: the tail read from its file, or why there is none.
struct ReportLog {
  std::string title;                // "Setup log"
  std::string path;                 // empty: none is named
  std::optional<std::string> text;  // absent: not read
  std::string absent = "none";      // absent: why ("none", "unreadable: ...")
};

// One status screen the app showed.
struct StatusScreenShown {
  std::string time;  // local time, "2024-05-01 12:34:56"
  std::string title;
  std::string detail;
  friend bool operator==(const StatusScreenShown&, const StatusScreenShown&) = default;
};

using ReportPairs = std::vector<std::pair<std::string, std::string>>;

struct ProblemReportFacts {
  std::string created;  // local time the report was made
  std::string appVersion;
  std::string boardVersion;  // as the running board said it, or why not known
  std::string osName;        // PRETTY_NAME
  std::string osVersion;     // VERSION_ID
  ReportPairs libraries;     // "GTK" -> "4.8.3", at run time
  std::string renderer;
  std::string session;
  std::string sandbox;
  std::string portOwner;
  std::string dataFolder;
  std::string logFolder;
  ReportPairs environment;  // every QUILLORY_* variable set
  std::vector<StatusScreenShown> statusScreens;
  std::string statusScreensAbsent = "none";  // when the list is empty
  std::vector<ReportLog> logs;
  std::vector<std::string> homes;  // every spelling of the home folder to write as "~"
};

struct ReportLimits {
  std::size_t tailLines = 200;          // of each log
  std::size_t lineBytes = 2000;         // each line, its mark included
  std::size_t totalBytes = 512 * 1024;  // the whole report, its last note included
};

std::string formatProblemReport(const ProblemReportFacts& facts, const ReportLimits& limits = {});

// `text` with each home folder, where it stands as a whole path (followed by
// "/", the end, or a character no name goes on with), written "~". The longest
// home is tried first; "/" and relative homes are never replaced.
std::string withHomeAsTilde(std::string_view text, const std::vector<std::string>& homes);

// The last `count` lines of `text` (a final line break ends the last line).
std::string_view lastLines(std::string_view text, std::size_t count);

// The report's status screen file: one screen a line, "time<TAB>title<TAB>detail",
// tabs and line breaks inside a field written as spaces.
std::string statusScreensText(const std::vector<StatusScreenShown>& screens);
std::vector<StatusScreenShown> parseStatusScreens(std::string_view text);

}  // namespace quillory
