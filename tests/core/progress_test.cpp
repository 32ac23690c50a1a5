/*
 * Checks how setup progress lines of the form step|text are read, and the step table behind them.
 * Only the last line that is not blank counts: the part before its first bar must name a step, and
 * a blank text is replaced by that step's fallback. Further tests hold the step table to what a
 * progress bar needs, namely names that round-trip, positions that do not fall back and limits on
 * stalling.
 */
#include <gtest/gtest.h>

#include "core/progress.h"

namespace quillory {
namespace {

struct ProgressCase {
  const char* name;
  std::string input;
  // Empty when the input gives no report at all, which differs from a report of the error step.
  std::optional<SetupProgress> expected;
};

SetupProgress report(Step step, std::string text) { return {step, std::move(text)}; }

// Supplies the Mac texts so that a case names just its input; the fallbacks expected in the table
// are therefore the Mac wording.
std::optional<SetupProgress> parseProgress(std::string_view text) {
  return quillory::parseProgress(text, Texts(macTexts()));
}

TEST(ParseProgress, Table) {
  // The last line that is not blank decides alone: after "start|a", a line without a bar gives
  // nothing, and the parser does not go back to the earlier report. The fullwidth step word
  // lower-cases to fullwidth letters, which still differ from the ASCII name.
  const std::vector<ProgressCase> cases = {
      {"plain line", "packages|Adding the pieces Quillory needs…",
       report(Step::packages, "Adding the pieces Quillory needs…")},
      {"case and blanks forgiven", "  SERVER | Starting Quillory  \n", report(Step::server, "Starting Quillory")},
      {"empty text gets the fallback", "env|\n", report(Step::env, "Setting up Quillory on this Mac…")},
      {"blank text gets the fallback", "done| \t\u00a0", report(Step::done, "Opening your board…")},
      {"last line wins", "start|a\nbrowser|b\n", report(Step::browser, "b")},
      {"error line", "error|Couldn't download Python. Check the Wi-Fi.",
       report(Step::error, "Couldn't download Python. Check the Wi-Fi.")},
      {"later bars stay in the text", "error|It said a|b", report(Step::error, "It said a|b")},
      {"empty file", "", std::nullopt},
      {"only blank lines", "\n  \n\t\n\u00a0\u3000\n", std::nullopt},
      {"no bar", "hello there", std::nullopt},
      {"unknown step", "python|x", std::nullopt},
      {"last line without a bar wins over an earlier report", "start|a\nno bar here\n", std::nullopt},
      {"a blank last line is skipped", "start|a\n   \n", report(Step::start, "a")},
      {"CRLF like LF", "start|a\r\nbrowser|b\r\n", report(Step::browser, "b")},
      {"empty step word", "|text", std::nullopt},
      {"step word is matched whole", "start up|x", std::nullopt},
      {"raw value is not a prefix match", "starts|x", std::nullopt},
      // Every Unicode newline splits lines.
      {"CR alone", "start|a\rserver|b", report(Step::server, "b")},
      {"vertical tab", "start|a\vserver|b", report(Step::server, "b")},
      {"form feed", "start|a\fserver|b", report(Step::server, "b")},
      {"next line U+0085", "start|a\u0085server|b", report(Step::server, "b")},
      {"line separator U+2028", "start|a\u2028server|b", report(Step::server, "b")},
      {"paragraph separator U+2029", "start|a\u2029server|b", report(Step::server, "b")},
      // Blanks are tab and Zs only; other invisible characters stay.
      {"no-break and ideographic spaces are blanks", "\u00a0env\u3000|\u2003hi\u00a0", report(Step::env, "hi")},
      {"zero-width space is not a blank", "env\u200b|x", std::nullopt},
      {"Unicode lower-casing of the step word", "ＳＴＡＲＴ|x", std::nullopt},
      {"Latin capital letters lower-case", "DoNe|ok", report(Step::done, "ok")},
      {"non-ASCII text survives", "browser|Café ✓ — 日本", report(Step::browser, "Café ✓ — 日本")},
  };
  for (const auto& c : cases) EXPECT_EQ(parseProgress(c.input), c.expected) << c.name;
}

TEST(ParseProgress, InvalidUtf8IsDecodedLeniently) {
  // The bytes ff and fe give one U+FFFD each, while the cut-off pair e2 80 further down gives a
  // single one.
  EXPECT_EQ(parseProgress("start|a\xff\xfe b"), report(Step::start, "a\uFFFD\uFFFD b"));
  EXPECT_EQ(parseProgress("\xc3|x"), std::nullopt);
  // A truncated sequence at the very end must not read past the buffer.
  EXPECT_EQ(parseProgress("server|ok\xe2\x80"), report(Step::server, "ok\uFFFD"));
  // A stray byte inside the step word makes it no step.
  EXPECT_EQ(parseProgress("sta\x80rt|x"), std::nullopt);
}

TEST(ParseProgress, NulBytesAndHugeInput) {
  using namespace std::string_literals;
  // The s suffix keeps what follows the null byte; a plain literal would end there when turned
  // into a string.
  EXPECT_EQ(parseProgress("start|a\0b"s), report(Step::start, "a\0b"s));
  std::string big(1 << 20, 'x');
  big += "\nenv|last";
  EXPECT_EQ(parseProgress(big), report(Step::env, "last"));
  // A million newlines hold no line with content, and a million bars are one line with an empty
  // step word.
  EXPECT_EQ(parseProgress(std::string(1 << 20, '\n')), std::nullopt);
  EXPECT_EQ(parseProgress(std::string(1 << 20, '|')), std::nullopt);
}

TEST(StepTable, RawValuesRoundTripExactly) {
  ASSERT_EQ(allSteps.size(), 7u);
  for (Step s : allSteps) EXPECT_EQ(stepFromRawValue(rawValue(s)), s);
  EXPECT_EQ(stepFromRawValue("Start"), std::nullopt);
  EXPECT_EQ(stepFromRawValue(" start"), std::nullopt);
  EXPECT_EQ(stepFromRawValue(""), std::nullopt);
}

TEST(StepTable, BarNeverMovesBackWithinOrAcrossSteps) {
  // The two values are the low and high ends of a step's stretch of the bar. They may be equal, as
  // they are for the error step.
  for (Step s : allSteps) EXPECT_LE(fraction(s), ceiling(s)) << rawValue(s);
  // The error step is left out: it is no stage on the way, and both its ends are 0, which would
  // break the rising order.
  const Step order[] = {Step::start, Step::env, Step::packages, Step::browser, Step::server, Step::done};
  // Stops one short of the end, because each round also reads the next step.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_LT(ceiling(order[i]), fraction(order[i + 1])) << rawValue(order[i]);
  EXPECT_EQ(fraction(Step::error), 0.0);
  EXPECT_EQ(ceiling(Step::error), 0.0);
  EXPECT_EQ(fraction(Step::done), 1.0);
}

TEST(StepTable, StallLimits) {
  for (Step s : allSteps) {
    // The two download steps may go twice as long without news, 1200 against 600, but a limit
    // given by the caller replaces either.
    const bool downloads = s == Step::packages || s == Step::browser;
    EXPECT_EQ(stallLimit(s, std::nullopt), downloads ? 1200.0 : 600.0) << rawValue(s);
    EXPECT_EQ(stallLimit(s, 90.0), 90.0) << rawValue(s);
  }
}

// The fallback text is the front end's: the same report reads in each table's words.
TEST(ParseProgress, FallbackComesFromTheGivenTexts) {
  EXPECT_EQ(quillory::parseProgress("env|", Texts(linuxTexts())),
            report(Step::env, "Setting up Quillory on this computer…"));
  EXPECT_EQ(quillory::parseProgress("env|here", Texts(linuxTexts())), report(Step::env, "here"));
  for (Step s : allSteps) {
    // Nothing follows the bar, so each step is made to use its fallback text.
    const std::string line = std::string(rawValue(s)) + "|";
    for (const TextTable* table : {&macTexts(), &linuxTexts()}) {
      const auto p = quillory::parseProgress(line, Texts(*table));
      ASSERT_TRUE(p) << line;
      // The value of fallbackText is used as a position in the table, so both tables must keep
      // their entries in the order of that enum.
      EXPECT_EQ(p->text, (*table)[static_cast<std::size_t>(fallbackText(s))].text) << line;
      EXPECT_FALSE(p->text.empty()) << line;
    }
  }
}

}  // namespace
}  // namespace quillory
