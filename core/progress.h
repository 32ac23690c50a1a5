#pragma once
// The setup script's progress protocol: steps, one parsed report, and the parser.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/texts.h"

namespace quillory {

// In the order of the table in progress.cpp; error stays last.
enum class Step { start, env, packages, browser, server, done, error };

inline constexpr std::array<Step, 7> allSteps{Step::start,  Step::env,  Step::packages, Step::browser,
                                              Step::server, Step::done, Step::error};

// Exact, case-sensitive match against the seven raw values.
std::optional<Step> stepFromRawValue(std::string_view raw);
std::string_view rawValue(Step step);
double fraction(Step step);
double ceiling(Step step);
// The text a report of this step shows when the script gives none.
TextId fallbackText(Step step);
// The stall window of a step; `override` (the stall-seconds setting) replaces every step's.
double stallLimit(Step step, std::optional<double> override);

struct SetupProgress {
  Step step = Step::start;
  std::string text;
  friend bool operator==(const SetupProgress&, const SetupProgress&) = default;
};

// The report that counts in the whole content of a progress file, or nothing;
// a report without text gets its step's fallback text from `texts`.
// Takes arbitrary bytes; invalid UTF-8 never crashes (it is decoded leniently).
std::optional<SetupProgress> parseProgress(std::string_view text, const Texts& texts);

}  // namespace quillory
