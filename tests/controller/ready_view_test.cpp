// The status screen model: what each state shows, and the forward-only bar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/ready_view.h"

namespace quillory {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ReadyView, StartsWorkingWithoutButtons) {
  ReadyView v{Texts(macTexts())};
  EXPECT_EQ(v.model().state, ReadyState::working);
  EXPECT_EQ(v.model().title, "Getting Quillory ready…");
  EXPECT_EQ(v.model().detail, "Starting up…");
  EXPECT_EQ(v.model().bar, BarMode::indeterminate);
  EXPECT_THAT(v.model().buttons, IsEmpty());
  EXPECT_EQ(v.fraction(), 0);
  EXPECT_FALSE(v.isHidden());
}

TEST(ReadyView, BarMovesForwardOnly) {
  ReadyView v{Texts(macTexts())};
  v.setup({Step::start, "a"});
  EXPECT_DOUBLE_EQ(v.fraction(), 0.04);
  EXPECT_EQ(v.model().bar, BarMode::determinate);
  v.setup({Step::packages, "b"});
  v.setup({Step::env, "c"});
  v.setup({Step::error, "d"});
  // The 0.35 comes from the packages step. The env step's own place is below 0.33, as the creep in
  // RendererSeesEveryChange shows, and neither it nor the error step pulls the bar back. The error
  // still replaces the detail text.
  EXPECT_DOUBLE_EQ(v.fraction(), 0.35);
  EXPECT_EQ(v.model().detail, "d");

  v.creep(0.62);
  // One creep covers 2% of the distance left to its target: 0.27 * 0.02 = 0.0054, so the bar goes
  // from 0.35 to 0.3554. It nears the target with ever smaller steps and does not reach it.
  EXPECT_DOUBLE_EQ(v.fraction(), 0.35 + (0.62 - 0.35) * 0.02);
  v.creep(0.2);  // behind the bar: nothing
  EXPECT_DOUBLE_EQ(v.fraction(), 0.35 + (0.62 - 0.35) * 0.02);

  const double f = v.fraction();
  // Going indeterminate keeps the fraction, and only resetProgress() takes it back to 0.
  v.working("Opening your board…");
  v.creep(0.9);  // an indeterminate bar does not creep
  EXPECT_EQ(v.fraction(), f);
  v.resetProgress();
  EXPECT_EQ(v.fraction(), 0);
}

TEST(ReadyView, StatesShowTheirButtonsAndFocus) {
  ReadyView v{Texts(macTexts())};
  v.working("Waiting", {ReadyButton::quit});
  EXPECT_THAT(v.model().buttons, ElementsAre(ReadyButton::quit));
  EXPECT_EQ(v.model().focus, std::nullopt);

  v.setup({Step::env, "x"});
  EXPECT_THAT(v.model().buttons, ElementsAre(ReadyButton::cancel));
  EXPECT_EQ(v.model().detailColor, DetailColor::secondaryLabel);

  v.failed("Broke");
  EXPECT_EQ(v.model().title, "Quillory couldn't start");
  EXPECT_EQ(v.model().detailColor, DetailColor::label);
  EXPECT_EQ(v.model().bar, BarMode::hidden);
  EXPECT_THAT(v.model().buttons, ElementsAre(ReadyButton::showLog, ReadyButton::tryAgain));
  EXPECT_EQ(v.model().focus, ReadyButton::tryAgain);
  // Focus is on Try Again both before and after the second failure, so its value can't tell a
  // renderer to move the focus there again. The rising request number can.
  const unsigned request = v.model().focusRequest;
  v.failed("Again");  // a second failure asks for focus again
  EXPECT_EQ(v.model().focusRequest, request + 1);

  v.misplaced("Move me");
  EXPECT_THAT(v.model().buttons, ElementsAre(ReadyButton::quit, ReadyButton::reveal));
  EXPECT_EQ(v.model().focus, ReadyButton::reveal);

  v.working("Back", {ReadyButton::tryAgain, ReadyButton::quit});  // shown in the fixed order
  EXPECT_THAT(v.model().buttons, ElementsAre(ReadyButton::quit, ReadyButton::tryAgain));
  EXPECT_EQ(v.model().bar, BarMode::indeterminate);
}

TEST(ReadyView, RendererSeesEveryChange) {
  ReadyView v{Texts(macTexts())};
  std::vector<ReadyViewModel> seen;
  // The renderer gets a reference to the model, so each state is copied to outlive the next
  // change.
  v.setRenderer([&](const ReadyViewModel& m) { seen.push_back(m); });
  v.setup({Step::env, "x"});
  // This must lie ahead of where the env step put the bar; a target behind it would change nothing
  // and leave three models, not four.
  v.creep(0.33);
  v.setHidden(true);
  ASSERT_EQ(seen.size(), 4u);  // the current model at once, then each change
  EXPECT_EQ(seen.back(), v.model());
  EXPECT_TRUE(seen.back().hidden);
}

}  // namespace
}  // namespace quillory
