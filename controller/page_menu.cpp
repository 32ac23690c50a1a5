// The page's right-click menu: what stays of the items the web view offers.
#include "controller/app_delegate.h"
#include "core/context_menu.h"

namespace quillory {

std::vector<std::size_t> AppDelegate::decideContextMenu(const std::vector<MenuAction>& items, const MenuHit& hit) {
  // The board is the address the app probes, as for every link verdict.
  return keptMenuItems(items, hit, {board_.port, BoardAddress::kHosts, config_.developerTools});
}

}  // namespace quillory
