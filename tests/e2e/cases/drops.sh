# Drag and drop onto the board.
# Sourced by run-case, after lib.sh.

# A window's box on screen, "X1 Y1 X2 Y2": xdotool's on X11, Weston's scene
# graph in the Wayland session (its shadow included).
window_box() {  # title
  if ((WAYLAND)); then
    timeout 5 weston-debug scene-graph 2>/dev/null |
      awk -v t="'$1'" 'index($0, "xdg_toplevel") && index($0, t) {found=1; next}
        found && /position:/ {gsub(/[(),>-]/, " "); print $2, $3, $4, $5; exit}'
    return
  fi
  local w
  w=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
  [[ -n $w ]] || return 0
  eval "$(xdotool getwindowgeometry --shell "$w")"
  echo "$X $Y $((X + WIDTH)) $((Y + HEIGHT))"
}

# Drags ITEM from a window of its own (quillory-drag-source, a link offered as
# text/uri-list and text/plain, or as text alone with --text) onto the app's
# window and lets go: a press, moves across and a release.
drag_onto_app() {  # [--text] ITEM
  : >"$T/drag.log"
  "$DRAG_SOURCE" "$@" >"$T/drag.log" 2>&1 &
  local pid=$!
  EXTRA_PIDS+=("$pid")
  wait_for "$T/drag.log" shown 30
  wait_windows 2
  local src app sx sy tx ty i
  # A window just mapped may not have its title in Weston's scene graph yet.
  for ((i = 0; i < 40; i++)); do
    src=($(window_box "Drag source")) app=($(window_box "Quillory Desk"))
    ((${#src[@]} == 4 && ${#app[@]} == 4)) && break
    sleep 0.25
  done
  ((${#src[@]} == 4 && ${#app[@]} == 4)) || fail "no windows to drag between"
  sx=$(((src[0] + src[2]) / 2)) sy=$(((src[1] + src[3]) / 2))
  tx=$(((app[0] + app[2]) / 2)) ty=$(((app[1] + app[3]) / 2))
  # Weston places the source anywhere: the drop lands beside it, in the app.
  if ((tx >= src[0] - 20 && tx <= src[2] + 20 && ty >= src[1] - 20 && ty <= src[3] + 20)); then
    tx=$((app[0] + (app[2] - app[0]) / 5))
  fi
  pointer_move "$sx" "$sy"
  sleep 0.3
  press press
  # Past the drag threshold in small steps, then across to the app, where the
  # drop target needs a few motions to answer before the release.
  for ((i = 1; i <= 20; i++)); do
    pointer_move $((sx + (tx - sx) * i / 20)) $((sy + (ty - sy) * i / 20))
    sleep 0.05
  done
  for i in 3 6 9 12; do pointer_move $((tx + i)) $((ty + i)); sleep 0.15; done
  sleep 0.5
  press release
  # The source learns the end only when the target finishes the drop.
  seen_within "$T/drag.log" "drag-" 10 && note "$* → $(grep drag- "$T/drag.log")" || note "$*: the drop never finished"
  stop_pid "$pid"
}

# A drop is a navigation like any other: a dropped link or file goes where the
# link rule sends it (a script nowhere, an outside site to the browser once, a
# board page into this window), whether the page takes drops or not. Text
# alone is the page's own: a board page that takes drops still gets it.
case_drops() {
  start_board --home /drop
  start_app
  board_shows
  wait_request "/report?drop-page"
  printf 'notes\n' >"$T/dropped.txt"
  local board=http://127.0.0.1:$PORT other=http://127.0.0.1:$OTHER_PORT
  # Reads what only the board's own pages may, and says so to the board.
  local script="javascript:void(fetch('/report?script-ran='+encodeURIComponent(document.cookie+localStorage.board)))"
  local as item goes n
  # offered as (uri: text/uri-list and text/plain; text: text/plain alone) | what is dropped | where it goes
  while IFS="|" read -r -u 3 as item goes; do
    [[ -n $as ]] || continue
    drag_onto_app $([[ $as == text ]] && echo --text) "$item"
    case $goes in
      # A script would have had two seconds to report.
      refused) wait_trace "drop refused $item" 15; sleep 2 ;;
      # Text alone is the page's: onto no text field, nothing.
      nothing) sleep 3 ;;
      browser) wait_for "$T/browser.log" "$item" 15; sleep 2 ;;
      window) wait_trace "commit $item" 15 ;;
    esac
    n=$(grep -cxF -- "$item" "$T/browser.log")
    [[ $n == $([[ $goes == browser ]] && echo 1 || echo 0) ]] || fail "dropped $item reached the browser $n times"
    [[ $goes == window ]] || expect_no_line "$T/app.log" "commit $item"
    expect_no_line "$T/requests.log" "script-ran"
  done 3<<ROWS
uri|$script|refused
text|$script|nothing
uri|file://$T/dropped.txt|refused
uri|$other/talk?from=drop|browser
uri|$board/drop-zone|window
ROWS
  ! grep -q "^$OTHER_PORT " "$T/requests.log.wire" || fail "a request reached the other site"
  expect_no_line "$T/app.log" "commit file:"
  # Onto a page that takes drops itself: text is still the page's; a file is
  # refused there too (WebKit gives such a page neither the file nor its URL).
  wait_request "/report?zone-page"
  drag_onto_app --text "hello from a drop"
  wait_request "/report?zone-files=&zone-uris=&zone-text=hello%20from%20a%20drop" 15
  drag_onto_app "file://$T/dropped.txt"
  wait_count "quillory-trace: drop refused file://$T/dropped.txt" 2 15
  sleep 2
  [[ $(grep -c "^/report?zone-files=" "$T/requests.log") == 1 ]] || fail "the file reached the page's drop handler"
  expect_no_line "$T/app.log" "commit file:"
  expect_no_line "$T/browser.log" "file:"
}
