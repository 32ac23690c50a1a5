# Launching: the board opening, the renderer, relaunches, quitting, a misplaced copy, a page process that ends.
# Sourced by run-case, after lib.sh.

case_board_opens() {
  start_board --version "$VERSION"
  start_app
  board_shows
  wait_request $'/\tMozilla'
  for _ in $(seq 40); do [[ $(pixel 100 400) == "#2D6A4F" ]] && break; sleep 0.25; done
  [[ $(pixel 100 400) == "#2D6A4F" ]] || fail "the board's page is not on screen"
  grep -q "^/	.* QuilloryMac/$VERSION\$" "$T/requests.log" || fail "user agent does not end in QuilloryMac/$VERSION"
  expect_no_line "$T/app.log" "status setup|"
  # The desktop pairs the window with its launcher (StartupWMClass, the
  # desktop file's name) by the application id.
  if ((WAYLAND)); then
    timeout 5 weston-debug scene-graph >"$T/scene" 2>&1
    grep -q "role xdg_toplevel, .* of com\.quillory\.Desk," "$T/scene" ||
      fail "no toplevel with the app id com.quillory.Desk: $(grep xdg_toplevel "$T/scene")"
  else
    [[ -n $(xdotool search --class '^com\.quillory\.Desk$') ]] || fail "no window of the X11 class com.quillory.Desk"
  fi
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
}

# Without a GPU, GL is drawn on the CPU: the app asks for cairo where GTK would
# take GL. A renderer the user names stands.
case_renderer() {
  start_board --version "$VERSION"
  if compgen -G "/dev/dri/renderD*" >/dev/null || [[ -e /dev/nvidiactl ]]; then
    note "this machine has a GPU: GTK's own choice stands, not checked"
  else
    unset GSK_RENDERER
    start_app
    board_shows
    wait_trace "renderer GskCairoRenderer" 10
    # Drawn with cairo: neither the app nor its web process (told through its
    # environment) sets up GDK's GL: Mesa's GLX driver stays unmapped.
    local pid web=
    for pid in $(descendants "$APP_PID"); do
      [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces* ]] && web=$pid
    done
    [[ -n $web ]] || fail "no web process found"
    for pid in "$APP_PID" "$web"; do
      ! grep -q libGLX_mesa "/proc/$pid/maps" || fail "GDK set up GL in $(cat "/proc/$pid/comm")"
    done
    # GTK 4.16 took the switch from GDK_DEBUG to GDK_DISABLE.
    local told=GDK_DEBUG=gl-disable
    pkg-config --atleast-version=4.16 gtk4 && told=GDK_DISABLE=gl
    tr '\0' '\n' <"/proc/$web/environ" | grep -qx "$told" || fail "the web process was not told ($told)"
    expect_no_line "$T/app.log" "Unrecognized value"
    stop_app
  fi
  start_app GSK_RENDERER=opengl
  board_shows
  wait_trace "renderer GskGLRenderer" 10
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
}

case_reconnect() {
  start_board
  start_app
  board_shows
  stop_board
  focus_app >/dev/null
  # A key lost on a loaded machine is pressed again; the reload itself is what is tested.
  local tries
  for tries in 1 2 3; do
    key ctrl+r
    for _ in $(seq 50); do
      grep -qF "quillory-trace: status working|Getting Quillory ready…|Reconnecting to Quillory…||hidden=0" "$T/app.log" &&
        break 2
      sleep 0.2
    done
  done
  wait_trace "status working|Getting Quillory ready…|Reconnecting to Quillory…||hidden=0"
  shot reconnecting 0.5
  # The status screen is opaque: none of the board's green shows through.
  sleep 0.5
  [[ $(pixel 100 400) != "#2D6A4F" ]] || fail "the board shows through the status screen"
  start_board
  wait_count "quillory-trace: commit http://127.0.0.1:$PORT/" 2
  wait_count "||hidden=1" 2
  expect_no_line "$T/app.log" "status failed|"
}

case_web_process_crash() {
  start_board
  start_app
  board_shows
  local pid web=
  for pid in $(descendants "$APP_PID"); do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == WebKitWebProces* ]] && web=$pid
  done
  [[ -n $web ]] || fail "no web process found"
  kill -KILL "$web"
  wait_trace "web-process terminated"
  wait_count "quillory-trace: commit http://127.0.0.1:$PORT/" 2
  expect_no_line "$T/app.log" "Reconnecting"
}

case_zoom_and_size_survive_relaunch() {
  start_board --home /size
  start_app
  wait_request "/report?width="
  local first second w
  first=$(grep -o 'width=[0-9]*' "$T/requests.log" | head -1 | cut -d= -f2)
  w=$(focus_app)
  key ctrl+equal
  key ctrl+plus
  wait_for "$XDG_CONFIG_HOME/quillory-desk/settings.ini" "QuilloryPageZoom=1.2" 30
  xdotool windowsize --sync "$w" 1000 700
  wait_for "$XDG_CONFIG_HOME/quillory-desk/settings.ini" "QuilloryDeskMainWindow.width=1000" 30
  stop_app
  : >"$T/requests.log"
  start_app
  wait_request "/report?width="
  second=$(grep -o 'width=[0-9]*' "$T/requests.log" | head -1 | cut -d= -f2)
  # 1.2 times larger in a 1000 px window: the page sees 1000 / 1.2 CSS px, less
  # the window's frame.
  ((second >= 810 && second <= 842)) || fail "width $first then $second"
  eval "$(xdotool getwindowgeometry --shell "$(focus_app)")"
  [[ $WIDTH == 1000 && $HEIGHT == 700 ]] || fail "window ${WIDTH}x$HEIGHT after relaunch"
}

case_close_and_reopen() {
  # Closing hides the window and keeps the app; a second launch brings the
  # same window back and ends at once.
  start_board
  start_app
  board_shows
  focus_app >/dev/null
  key ctrl+w
  wait_trace "window hidden"
  sleep 1
  kill -0 "$APP_PID" || fail "the app ended with its window"
  [[ -z $(xdotool search --onlyvisible --name '^Quillory Desk$') ]] || fail "the window still shows"
  QUILLORY_DESK_TRACE=1 QUILLORY_SHELL_PORT="$PORT" timeout 30 "$BUNDLE/bin/quillory-desk" >"$T/second.log" 2>&1 ||
    fail "the second launch did not end well"
  wait_count "quillory-trace: window presented" 2
  app_window >/dev/null
  [[ $(grep -c "^/	" "$T/requests.log") == 1 ]] || fail "the board was loaded again"
  expect_no_line "$T/second.log" "quillory-trace: status"
}

case_misplaced() {
  if ! can_mount_read_only; then
    echo "skipped: needs root and unshare"
    exit 77
  fi
  bundle_with_setup <<'SH'
#!/bin/bash
exit 1
SH
  start_app_read_only
  wait_trace "status misplaced|Install Quillory Desk before opening it|Quillory Desk is running from a read-only folder, $BUNDLE, "
  grep -q "|quit,reveal|hidden=0" "$T/app.log" || fail "wrong buttons"
  expect_no_line "$T/app.log" "status setup|"
  shot misplaced 1
  focus_app >/dev/null
  key Return  # Show in Files has the focus
  wait_trace "reveal $BUNDLE" 10
}
