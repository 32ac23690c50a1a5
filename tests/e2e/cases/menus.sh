# Menus and keys: the app's actions, the page's context menu, spelling, developer keys.
# Sourced by run-case, after lib.sh.

# GTK's interactive debugger never opens in the shipped app: its keys do
# nothing, in the board and on the status screen alike.
case_debugger_keys() {
  visible_windows() {
    if ((WAYLAND)); then app_windows; else xdotool search --onlyvisible --name . 2>/dev/null | wc -l; fi
  }
  start_board
  start_app
  board_shows
  focus_app >/dev/null
  local before
  before=$(visible_windows)
  key ctrl+shift+d
  key ctrl+shift+i
  sleep 2
  [[ $(visible_windows) == "$before" ]] || { shot debugger-keys 0; fail "a window opened on the debugger's keys"; }
}

# The window's header bar and primary menu, read as a screen reader reads them
# (run under headless-run --a11y), and the commands the desktop can call.
popup_shows() {  # Wayland: a menu of the app's on screen, with a size
  local i
  for i in $(seq 20); do
    timeout 5 weston-debug scene-graph 2>/dev/null | awk '/role xdg_popup/ { p = 1; next }
      p && /position:/ { gsub(/[(),]/, " "); if ($5 - $2 > 50 && $6 - $3 > 50) ok = 1; p = 0 }
      END { exit !ok }' && return 0
    sleep 0.25
  done
  fail "no menu on screen: $(timeout 5 weston-debug scene-graph 2>&1 | grep -A1 'role xdg_popup')"
}

case_menus() {
  start_board --home /size
  start_app "$(full_stacks)"
  board_shows
  local actions a
  actions=$(gdbus call --session --dest com.quillory.Desk --object-path /com/quillory/Desk \
    --method org.gtk.Actions.List) || fail "no actions"
  for a in about quit reload actual-size zoom-in zoom-out fullscreen minimize close shortcuts present-window \
    print find back forward restart-board stop-board repair-board copy-problem-report save-problem-report; do
    [[ $actions == *"'$a'"* ]] || fail "no action $a: $actions"
  done
  # What only a Mac's menu bar has is not offered here.
  for a in bring-to-front zoom-window paste-plain; do
    [[ $actions != *"'$a'"* ]] || fail "the action $a is offered"
  done
  tree_shows 'push-button "Main Menu"'
  tree_lacks '"Edit"'
  focus_app >/dev/null
  if ((WAYLAND)); then
    # Our headless Weston gives no size to a menu asked for under a key's
    # serial (a bare GTK 4.8 window's F10 menu shows nothing there either,
    # while a click or the action shows it): here it opens by its action and
    # must be on screen, which the accessibility tree alone does not tell.
    menu main-menu
    popup_shows
  else
    key F10  # the primary menu
  fi
  tree_shows '"Keyboard Shortcuts"'
  local label
  for label in "Zoom Out" "Actual Size" "Zoom In" "Full Screen" "Reload" "Find…" "Print…" "Restart Board" "Stop Board" \
    "Repair Board…" "Copy Problem Report" "Save Problem Report…" "About Quillory Desk" "Quit"; do
    tree_has "\"$label\""
  done
  shot primary-menu 1
  key Escape
  key ctrl+question
  wait_windows 2
  tree_shows '"Next match"'
  shot shortcuts 1
  key Escape
  wait_request "/report?width="
  menu zoom-in
  menu zoom-in
  menu actual-size
  wait_for "$XDG_CONFIG_HOME/quillory-desk/settings.ini" "QuilloryPageZoom=1" 10
  : >"$T/requests.log"
  menu reload
  wait_request "/report?width="
  menu about
  wait_trace "about Quillory Desk"
  shot about 1
  menu quit
  for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  wait "$APP_PID"; APP_STATUS=$?; APP_PID=
  [[ $APP_STATUS == 0 ]] || fail "Quit ended with $APP_STATUS"
  no_app_warnings
}

uri_component() {  # text: escaped for a query, as encodeURIComponent does
  local s=$1 out= c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [A-Za-z0-9._~!*\'\(\)-]) out+=$c ;;
      *) printf -v c '%%%02X' "'$c"; out+=$c ;;
    esac
  done
  echo "$out"
}

# A right click at the middle of the window, then the menu's items by keys.
right_click_center() {
  pointer_to_center "$(focus_app)"
  click 3
}

# Right-clicks the page's middle until the Nth menu with these items opens,
# the last one closed first. Under Xvfb (no window manager) a right-click soon
# after a menu's item was chosen is at times lost, even with the menu gone:
# it is made again.
open_page_menu() {  # n, item names
  local tries
  (($1 == 1)) || wait_count "quillory-trace: context-menu closed" $(($1 - 1))
  for tries in 1 2 3 4 5; do
    right_click_center
    for _ in $(seq 20); do
      (($(grep -cxF "quillory-trace: context-menu $2" "$T/app.log") >= $1)) && return 0
      sleep 0.1
    done
  done
  wait_count "quillory-trace: context-menu $2" "$1"
}

choose_item() {  # position in the menu, from 1; the menu opens with the first in focus
  local i
  for ((i = 1; i < $1; i++)); do key Down; done
  key Return
}

# A misspelt word in a page's text field is offered the dictionary's guesses.
# Spelling starts with the first text field: no dictionary before that.
case_spelling() {
  start_board --home /spell
  # Languages with no dictionary here: English is checked.
  start_app LANGUAGE=de_DE:fr
  board_shows
  sleep 1
  expect_no_line "$T/app.log" "quillory-trace: spelling"
  click_center_until "$T/app.log" "quillory-trace: spelling en_US"
  xdotool type --delay 80 "recieve "
  wait_request "/report?text=recieve%20"
  sleep 0.5
  right_click_center
  wait_trace "context-menu spelling-guess"
  grep -F "quillory-trace: context-menu" "$T/app.log" | tail -1 | grep -qF "ignore-spelling learn-spelling" ||
    fail "no Ignore Spelling and Learn Spelling: $(grep -F context-menu "$T/app.log" | tail -1)"
  shot spelling-menu 1
  choose_item 1
  wait_request "/report?text=receive%20"
}

# The right-click menu keeps to one window and to the link rule: a board link
# opens here, an outside one goes to the browser once, its file downloads as
# every download does; Inspect Element only when asked for.
case_context_menu() {
  local outside="http://127.0.0.1:$OTHER_PORT/files/notes.txt"
  local next
  next=$(uri_component "$outside")
  start_board --home "/menu-link?$(uri_component "/menu-link?$next")"
  start_app
  board_shows
  open_page_menu 1 "open-link download-link copy-link"
  shot context-menu 1
  choose_item 1
  wait_trace "commit http://127.0.0.1:$PORT/menu-link?$next"
  expect_no_line "$T/browser.log" "menu-link"
  open_page_menu 2 "open-link download-link copy-link"
  choose_item 1
  wait_for "$T/browser.log" "$outside" 10
  open_page_menu 3 "open-link download-link copy-link"
  choose_item 2
  wait_trace "download-finished $HOME/Downloads/notes.txt"
  [[ $(cat "$HOME/Downloads/notes.txt") == "fresh notes" ]] || fail "wrong content"
  sleep 1
  handed_over_once "$outside"
  expect_no_line "$T/app.log" "commit http://127.0.0.1:$OTHER_PORT"
  expect_no_line "$T/app.log" "in-new-window"
  expect_no_line "$T/app.log" "inspect-element"
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"

  : >"$T/app.log"
  start_app QUILLORY_DESK_DEVELOPER_TOOLS=1
  board_shows
  open_page_menu 1 "open-link download-link copy-link inspect-element"
  key Escape
}
