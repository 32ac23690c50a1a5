/*
 * Turns the content of a progress file into one step and its text, and answers lookups about a
 * step from one constant table. parseProgress takes the last line that is not blank, splits it at
 * the bar, matches the lowered word through stepFromRawValue and fills an empty message from the
 * step's fallback text. If that line has no bar or an unknown word the result is empty; earlier
 * lines are not tried instead. No state is kept between calls.
 */
#include "core/progress.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

#include "core/unicode_text.h"

namespace quillory {

namespace {

struct StepInfo {
  Step step;
  std::string_view raw;
  double fraction;
  double ceiling;
  TextId fallback;
  double stall;
};

constexpr std::array<StepInfo, allSteps.size()> kSteps{{
    {Step::start, "start", 0.04, 0.13, TextId::stepStart, 600},
    {Step::env, "env", 0.15, 0.33, TextId::stepEnv, 600},
    {Step::packages, "packages", 0.35, 0.62, TextId::stepPackages, 1200},
    {Step::browser, "browser", 0.65, 0.85, TextId::stepBrowser, 1200},
    {Step::server, "server", 0.88, 0.97, TextId::stepServer, 600},
    {Step::done, "done", 1.0, 1.0, TextId::stepDone, 600},
    {Step::error, "error", 0.0, 0.0, TextId::stepError, 600},
}};

// One row per step, in the enum's order: a step added to one but not the other stops the build.
constexpr bool rowsFollowTheEnum() {
  for (std::size_t i = 0; i < kSteps.size(); ++i) {
    if (kSteps[i].step != allSteps[i] || static_cast<std::size_t>(allSteps[i]) != i) return false;
  }
  // The loop covers only the rows there are; this ties their number to the enum, and holds only
  // while error is the last enumerator.
  return static_cast<std::size_t>(Step::error) + 1 == kSteps.size();
}
static_assert(rowsFollowTheEnum());

const StepInfo& info(Step step) {
  for (const auto& s : kSteps)
    if (s.step == step) return s;
  // Reached only by a value outside the enum, which is then treated as the last row, error.
  return kSteps.back();
}

bool isNewline(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::optional<Step> stepFromRawValue(std::string_view raw) {
  for (const auto& s : kSteps)
    if (s.raw == raw) return s.step;
  return std::nullopt;
}

std::string_view rawValue(Step step) { return info(step).raw; }
double fraction(Step step) { return info(step).fraction; }
double ceiling(Step step) { return info(step).ceiling; }
TextId fallbackText(Step step) { return info(step).fallback; }

double stallLimit(Step step, std::optional<double> override) { return override ? *override : info(step).stall; }

std::optional<SetupProgress> parseProgress(std::string_view bytes, const Texts& texts) {
  const std::u32string all = text::decode(bytes);
  const std::u32string_view view(all);

  // The last line that is not blank; a CR LF pair splits like any two newlines
  // because empty pieces are dropped.
  std::u32string_view last;
  std::size_t end = view.size();
  // Walks backwards, with [begin, end) as one line without its break. For "env|a\n\n" end goes 7,
  // 6, 5, and the third piece is "env|a".
  while (end > 0) {
    std::size_t begin = end;
    while (begin > 0 && !isNewline(view[begin - 1])) --begin;
    auto line = text::trim(view.substr(begin, end - begin), text::isBlank);
    if (!line.empty()) {
      last = line;
      break;
    }
    // Steps over the break before this line. At begin 0 there is none, and subtracting would wrap
    // the unsigned value.
    end = begin == 0 ? 0 : begin - 1;
  }
  if (last.empty()) return std::nullopt;

  // Only the first bar splits, so "env|a|b" has the message "a|b".
  const auto bar = last.find(U'|');
  if (bar == std::u32string_view::npos) return std::nullopt;

  const auto word = text::trim(last.substr(0, bar), text::isBlank);
  icu::UnicodeString lowered = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(word.data()),
                                                             static_cast<std::int32_t>(word.size()));
  // The table's words are lower case, so "ENV" matches too; the root locale keeps this independent
  // of the user's language.
  lowered.toLower(icu::Locale::getRoot());
  std::string wordUtf8;
  lowered.toUTF8String(wordUtf8);
  const auto step = stepFromRawValue(wordUtf8);
  if (!step) return std::nullopt;

  auto message = text::trim(last.substr(bar + 1), text::isBlank);
  SetupProgress result;
  result.step = *step;
  result.text = message.empty() ? texts(fallbackText(*step)) : text::encode(message);
  return result;
}

}  // namespace quillory
