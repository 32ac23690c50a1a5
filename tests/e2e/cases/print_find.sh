# Printing, find in the page, and the history keys.
# Sourced by run-case, after lib.sh.

# Waits until the board's log holds `count` requests starting with `text`.
wait_requests() {  # text, count, seconds (default 30)
  local i
  for ((i = 0; i < ${3:-30} * 10; i++)); do
    (($(grep -cF -- "$1" "$T/requests.log") >= $2)) && return 0
    sleep 0.1
  done
  fail "waited for $2 requests \"$1\" (saw $(grep -cF -- "$1" "$T/requests.log"))"
}

# The app's only window, or the print dialog beside it.
window_count() {
  if ((WAYLAND)); then app_windows; else xdotool search --onlyvisible --pid "$APP_PID" 2>/dev/null | wc -l; fi
}

case_print() {
  bundle_with_setup <<SH
#!/bin/bash
echo "packages|Adding packages…" >>"\$QUILLORY_PROGRESS_FILE"
for i in \$(seq 600); do [ -e "$T/go" ] && break; sleep 0.1; done
$(board_starter)
exit 0
SH
  # GTK's file printer writes into the documents folder.
  mkdir -p "$HOME/Documents"
  echo "XDG_DOCUMENTS_DIR=\"\$HOME/Documents\"" >>"$XDG_CONFIG_HOME/user-dirs.dirs"
  # GTK 4.18 leaks one object of 96 bytes when it prints to a file, made in
  # functions of its own that no suppression can name (Debian ships no
  # symbols): there this app is not leak-checked. The app below, which
  # cancels, is.
  if pkg-config --atleast-version=4.18 gtk4; then start_app "$(full_stacks no-leak-check)"; else start_app "$(full_stacks)"; fi
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  # The status screen is never printed: neither the key nor the menu opens anything.
  focus_app >/dev/null
  key ctrl+p
  menu print
  sleep 1
  expect_no_line "$T/app.log" "quillory-trace: print"
  touch "$T/go"
  board_shows
  wait_request $'/\tMozilla'
  local windows
  windows=$(window_count)
  focus_app >/dev/null
  key ctrl+p
  wait_trace "print dialog"
  wait_windows 2
  for _ in $(seq 40); do (($(window_count) > windows)) && break; sleep 0.25; done
  (($(window_count) > windows)) || fail "no print dialog window"
  shot print-dialog 1
  focus_print_dialog
  # GTK's own file printer is the one printer here. The printer list has the
  # keys: Down reaches it, space picks it, Alt+P (the Print button's mnemonic)
  # prints to its default file. All again until the job ends: the dialog can
  # be on screen before it has the keyboard.
  local i j out
  for ((i = 0; i < 12; i++)); do
    key Down space
    ((i)) || shot print-chosen
    key alt+p
    for ((j = 0; j < 50; j++)); do grep -qF "quillory-trace: print finished" "$T/app.log" && break 2; sleep 0.1; done
  done
  wait_trace "print finished" 5
  out=$(find "$HOME/Documents" -name "*.pdf" | head -1)
  [[ -s $out ]] || fail "no PDF in $HOME/Documents: $(ls -R "$HOME/Documents")"
  pdftotext "$out" - | grep -q "Test board home" || fail "the PDF does not hold the page: $(pdftotext "$out" - | head -5)"
  expect_no_line "$T/app.log" "quillory-trace: print failed"

  # A page's own print() opens the same dialog; Escape closes it unprinted.
  stop_app
  stop_pid "$(script_board_pid)"
  start_board --home /print-self
  start_app "$(full_stacks)"
  board_shows
  click_center_until "$T/app.log" "quillory-trace: print dialog" 30
  wait_windows 2
  focus_print_dialog
  for ((i = 0; i < 12; i++)); do
    key Escape
    for ((j = 0; j < 30; j++)); do grep -qF "quillory-trace: print cancelled" "$T/app.log" && break 2; sleep 0.1; done
  done
  wait_trace "print cancelled" 5

  # A frame of another origin over the board: its print() opens nothing.
  stop_app
  stop_board
  start_board --home /print-frame
  start_app "$(full_stacks)"
  board_shows
  click_center_until "$T/requests.log" $'/report?printed=\t'  # outside.test: no port
  sleep 1
  expect_no_line "$T/app.log" "quillory-trace: print dialog"
  stop_app
  stop_board

  # A window closed to the background opens no dialog for its page; Ctrl+Q in
  # the dialog quits the app.
  start_board --home /print-later
  start_app "$(full_stacks)"
  board_shows
  focus_app >/dev/null
  key ctrl+w
  wait_trace "window hidden"
  sleep 4
  expect_no_line "$T/app.log" "quillory-trace: print dialog"
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
  start_app "$(full_stacks)"
  board_shows
  wait_trace "print dialog"
  wait_windows 2
  focus_print_dialog
  local k
  for ((k = 0; k < 12; k++)); do
    key ctrl+q
    for ((j = 0; j < 30; j++)); do kill -0 "$APP_PID" 2>/dev/null || break 2; sleep 0.1; done
  done
  ! kill -0 "$APP_PID" 2>/dev/null || fail "Ctrl+Q in the print dialog did not quit"
  wait "$APP_PID"; APP_STATUS=$?
  APP_PID=
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS after Ctrl+Q in the print dialog"
  wait_trace "quit" 1
}

# On X11 the keys go to the window focused last, the app's: the dialog takes them now.
focus_print_dialog() {
  ((!WAYLAND)) || return 0
  local dialog
  for _ in $(seq 40); do
    dialog=$(xdotool search --onlyvisible --name '^Print$' | head -1)
    [[ -n $dialog ]] && break
    sleep 0.25
  done
  [[ -n $dialog ]] || fail "no window named Print"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || xdotool windowfocus "$dialog"
}

find_heron() {  # the find page, its bar opened and "heron" typed: the first of three
  start_board --home /find
  start_app
  board_shows
  wait_request "/find"
  focus_app >/dev/null
  key ctrl+f
  wait_trace "find opened"
  sleep 0.5
  xdotool type --delay 80 heron
  wait_trace "find 1 of 3"
}

case_find() {
  find_heron
  wait_requests "/report?selected=first" 1
  shot find-bar
  key Return
  wait_trace "find 2 of 3"
  wait_requests "/report?selected=second" 1
  key shift+Return
  wait_count "quillory-trace: find 1 of 3" 2
  wait_requests "/report?selected=first" 2
  # Ctrl+G and Ctrl+Shift+G, round the end and back.
  key ctrl+g ctrl+g
  wait_trace "find 3 of 3"
  wait_requests "/report?selected=third" 1
  key ctrl+g
  wait_count "quillory-trace: find 1 of 3" 3
  key ctrl+shift+g
  wait_count "quillory-trace: find 3 of 3" 2
  wait_requests "/report?selected=third" 2
  # What is typed into the bar never reaches the page.
  expect_no_line "$T/requests.log" "/report?key="
  key ctrl+a
  xdotool type --delay 80 swan
  wait_trace "find Not found"
  shot find-not-found
  key Escape
  wait_trace "find closed"
  # The page has the keys again.
  key x
  wait_request "/report?key=x" 10
}

# The find bar as a screen reader reads it: the entry by its name, the count
# as its description; closed, it is gone from the tree.
case_find_screen_reader() {
  find_heron
  # The focus reaches the accessibility bus a moment after the count.
  for _ in $(seq 50); do
    "$(dirname "$0")/a11y-tree" "$APP_PID" >"$T/tree.txt" 2>/dev/null &&
      grep -qE '"Find in page" desc="1 of 3".* focused' "$T/tree.txt" && break
    sleep 0.2
  done
  grep -qE '"Find in page" desc="1 of 3".* focused' "$T/tree.txt" ||
    { cat "$T/tree.txt" >&2; fail "no focused entry \"Find in page\" described by its count"; }
  tree_has 'push-button "Next Match"'
  key Escape
  wait_trace "find closed"
  for _ in $(seq 25); do
    "$(dirname "$0")/a11y-tree" "$APP_PID" >"$T/tree.txt" 2>/dev/null && ! grep -qF "Find in page" "$T/tree.txt" && break
    sleep 0.2
  done
  tree_lacks "Find in page"
}

case_history_keys() {
  start_board --home "/history?1"
  start_app
  board_shows
  wait_request "/report?at=out"
  local w
  w=$(focus_app)
  key alt+Left
  wait_requests "/report?at=3" 2
  key alt+Left
  wait_requests "/report?at=2" 2
  key alt+Left
  wait_requests "/report?at=1" 2
  key alt+Right
  wait_requests "/report?at=2" 3
  # The mouse's back and forward buttons. On X11, GTK 4.18 warns when a window
  # that had a press of button 8 or 9 goes at quit (a bare GTK window with one
  # label does too): that warning alone is let pass.
  ((WAYLAND)) || APP_WARNING_ALLOWED="Broken accounting of active state"
  pointer_to_center "$w"
  click 8
  wait_requests "/report?at=1" 3
  click 9
  wait_requests "/report?at=2" 4
  key alt+Right
  wait_requests "/report?at=3" 3
  # The next entry has moved outside the board: handed to the browser once, never shown.
  key alt+Right
  wait_for "$T/browser.log" "http://outside.test/from-history" 20
  sleep 1
  [[ $(grep -cxF "http://outside.test/from-history" "$T/browser.log") == 1 ]] || fail "handed over more than once"
  expect_no_line "$T/app.log" "commit http://outside.test"
  [[ $(grep -cF "/report?at=out" "$T/requests.log") == 1 ]] || fail "the moved page showed again"
}
