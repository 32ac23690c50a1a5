// The page's right-click menu as the controller answers it: developer tools
// only when the environment asks for them (the web view's too), links by the
// board's own address.
#include "controller_fixture.h"

namespace quillory::testing {
namespace {

using A = MenuAction;

struct DeveloperToolsCase {
  const char* setting;  // QUILLORY_DESK_DEVELOPER_TOOLS, or null
  bool on;
};

class DeveloperTools : public ControllerTest, public ::testing::WithParamInterface<DeveloperToolsCase> {
 protected:
  void TearDown() override {
    ::unsetenv("QUILLORY_DESK_DEVELOPER_TOOLS");
    ControllerTest::TearDown();
  }
};

TEST_P(DeveloperTools, OnlyWhenAskedFor) {
  const auto& c = GetParam();
  if (c.setting) ::setenv("QUILLORY_DESK_DEVELOPER_TOOLS", c.setting, 1);
  config.developerTools = AppConfig::fromEnvironment().developerTools;
  openBoard();
  EXPECT_EQ(p.shell.view()->config.developerTools, c.on);
  const std::vector<MenuAction> menu = {A::back, A::reload, A::separator, A::inspectElement};
  const std::vector<std::size_t> withTools = {0, 1, 2, 3}, without = {0, 1};
  EXPECT_EQ(p.shell.view()->delegate->decideContextMenu(menu, {}), c.on ? withTools : without);
}

INSTANTIATE_TEST_SUITE_P(Setting, DeveloperTools,
                         ::testing::Values(DeveloperToolsCase{nullptr, false}, DeveloperToolsCase{"1", true},
                                           DeveloperToolsCase{"0", false}, DeveloperToolsCase{"", false},
                                           DeveloperToolsCase{"true", false}, DeveloperToolsCase{"1 ", false}));

// A page's own object address opens only on the board's port.
TEST_F(ControllerTest, ContextMenuLinksAreJudgedByTheBoardsPort) {
  config.port = 6000;
  openBoard();
  BoardViewDelegate& view = *p.shell.view()->delegate;
  const std::vector<MenuAction> menu = {A::openLink, A::copyLink};
  MenuHit board, other;
  board.link = "blob:http://127.0.0.1:6000/1234";
  other.link = "blob:http://127.0.0.1:5055/1234";
  EXPECT_EQ(view.decideContextMenu(menu, board), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(view.decideContextMenu(menu, other), (std::vector<std::size_t>{1}));
}

}  // namespace
}  // namespace quillory::testing
