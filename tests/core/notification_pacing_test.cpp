/*
 * Plays timed steps against NotificationPacing and checks what shows at once, what is held back
 * and when the held one comes out. The expected results are those of a token bucket: up to five
 * notifications may show together, one more is earned each second, and a single waiting place
 * keeps the newest that did not fit. Times are passed in as seconds, so nothing sleeps, and each
 * step builds on the state left by those before it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/notification_pacing.h"

namespace quillory {
namespace {

// Each step: a notification offered, a close, or the waiting one's turn, at a time.
struct PaceStep {
  // The kind decides which fields count: a close ignores the time, and a take ignores id and yes.
  enum { offer, close, take } kind;
  double at;
  std::uint64_t id;
  // offer: shown now, and which waiting one it replaced (0: none);
  // close: whether it was the waiting one; take: what was shown (0: nothing).
  bool yes;
  // Zero means no notification, so the ids in the table start at 1.
  std::uint64_t other;
};

TEST(NotificationPacing, Table) {
  struct Case {
    const char* name;
    std::vector<PaceStep> steps;
  };
  // In the second case the burst is spent at 0, so 6 comes out at 1.0 and uses that token, and 7
  // has to wait until 2.0. After 60 quiet seconds the allowance is still five, not sixty. When the
  // clock falls from 10 to 3, the next token still counts from 10 and is there at 11.
  const Case cases[] = {
      // clang-format off
      {"a burst of five shows at once; the sixth waits, and a seventh replaces it",
       {{PaceStep::offer, 0, 1, true, 0}, {PaceStep::offer, 0, 2, true, 0}, {PaceStep::offer, 0, 3, true, 0},
        {PaceStep::offer, 0, 4, true, 0}, {PaceStep::offer, 0.001, 5, true, 0}, {PaceStep::offer, 0.002, 6, false, 0},
        {PaceStep::offer, 0.003, 7, false, 6}, {PaceStep::take, 0.5, 0, false, 0}, {PaceStep::take, 1.001, 0, false, 7}}},
      {"one a second once the burst is spent",
       {{PaceStep::offer, 0, 1, true, 0}, {PaceStep::offer, 0, 2, true, 0}, {PaceStep::offer, 0, 3, true, 0},
        {PaceStep::offer, 0, 4, true, 0}, {PaceStep::offer, 0, 5, true, 0}, {PaceStep::offer, 0.9, 6, false, 0},
        {PaceStep::take, 1.0, 0, false, 6}, {PaceStep::offer, 1.5, 7, false, 0}, {PaceStep::take, 2.0, 0, false, 7}}},
      {"the burst comes back after a quiet spell",
       {{PaceStep::offer, 0, 1, true, 0}, {PaceStep::offer, 0, 2, true, 0}, {PaceStep::offer, 0, 3, true, 0},
        {PaceStep::offer, 0, 4, true, 0}, {PaceStep::offer, 0, 5, true, 0}, {PaceStep::offer, 60, 6, true, 0},
        {PaceStep::offer, 60, 7, true, 0}, {PaceStep::offer, 60, 8, true, 0}, {PaceStep::offer, 60, 9, true, 0},
        {PaceStep::offer, 60, 10, true, 0}, {PaceStep::offer, 60, 11, false, 0}}},
      {"the waiting one closed by the page is never shown; a shown one is not the waiting one",
       {{PaceStep::offer, 0, 1, true, 0}, {PaceStep::offer, 0, 2, true, 0}, {PaceStep::offer, 0, 3, true, 0},
        {PaceStep::offer, 0, 4, true, 0}, {PaceStep::offer, 0, 5, true, 0}, {PaceStep::offer, 0, 6, false, 0},
        {PaceStep::close, 0, 5, false, 0}, {PaceStep::close, 0, 6, true, 0}, {PaceStep::take, 5, 0, false, 0},
        {PaceStep::offer, 5, 7, true, 0}}},
      {"a clock that steps back gives nothing extra",
       {{PaceStep::offer, 10, 1, true, 0}, {PaceStep::offer, 10, 2, true, 0}, {PaceStep::offer, 10, 3, true, 0},
        {PaceStep::offer, 10, 4, true, 0}, {PaceStep::offer, 10, 5, true, 0}, {PaceStep::offer, 3, 6, false, 0},
        {PaceStep::take, 9, 0, false, 0}, {PaceStep::take, 11, 0, false, 6}}},
      // clang-format on
  };
  for (const Case& c : cases) {
    NotificationPacing pacing;
    int n = 0;
    for (const PaceStep& s : c.steps) {
      ++n;
      switch (s.kind) {
        case PaceStep::offer: {
          const auto got = pacing.offer(s.id, s.at);
          EXPECT_EQ(got.showNow, s.yes) << c.name << ", step " << n;
          EXPECT_EQ(got.dropped.value_or(0), s.other) << c.name << ", step " << n;
          break;
        }
        case PaceStep::close: EXPECT_EQ(pacing.closeWaiting(s.id), s.yes) << c.name << ", step " << n; break;
        case PaceStep::take: EXPECT_EQ(pacing.takeDue(s.at).value_or(0), s.other) << c.name << ", step " << n; break;
      }
    }
  }
}

TEST(NotificationPacing, TheWaitingOneIsDueWhenItsTokenIsBack) {
  NotificationPacing pacing;
  for (std::uint64_t id = 1; id <= 5; ++id) pacing.offer(id, 0);
  EXPECT_FALSE(pacing.waitingDue());
  pacing.offer(6, 0.25);
  ASSERT_TRUE(pacing.waitingDue());
  // The token is earned from time 0, when the burst was spent, not from the offer at 0.25, which
  // would give 1.25.
  EXPECT_DOUBLE_EQ(*pacing.waitingDue(), 1.0);
  EXPECT_FALSE(pacing.takeDue(0.99));
  // Taking at exactly the reported time must work, or a caller that wakes at that moment would
  // find nothing to show.
  EXPECT_EQ(pacing.takeDue(*pacing.waitingDue()), 6u);
}

}  // namespace
}  // namespace quillory
