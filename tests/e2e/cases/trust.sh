# Who owns the board's port: another user's server, a takeover, other local services, IPv6 loopback.
# Sourced by run-case, after lib.sh.

# Another user's program on the board's port: the test board run as uid 65534
# (root only), logging to $F/requests.log (in /tmp: the run's own folders are
# closed to other users).
F=
FOREIGN_PID=
can_run_as_another_user() { [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; }

start_foreign_board() {  # address, extra arguments for the test board
  local address=$1; shift
  F=$(mktemp -d /tmp/quillory-e2e-foreign.XXXXXX)
  trap 'stop_pid "$(script_board_pid)"; cleanup; rm -rf "$F"' EXIT
  chmod 777 "$F"
  # A copy the other user can run wherever the build is (root's 0700 home).
  install -m 755 "$TEST_BOARD" "$F/board"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$F/board" --address "$address" --port "$PORT" \
    --log "$F/requests.log" "$@" >"$F/board.out" 2>&1 &
  FOREIGN_PID=$!
  EXTRA_PIDS+=("$FOREIGN_PID")
  for _ in $(seq 1200); do
    grep -q listening "$F/board.out" 2>/dev/null && return
    kill -0 "$FOREIGN_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "the other user's server did not start: $(cat "$F/board.out")"
}

# Another user's server answering on 127.0.0.1 at the board's port as the board
# would: the failure screen says whose it is; nothing of it is shown, granted or
# set up over. Once it has gone, Try Again sets up and opens the user's own.
case_port_taken() {
  can_run_as_another_user || { echo "skipped: needs root and setpriv"; exit 77; }
  bundle_with_setup <<SH
#!/bin/bash
echo ran >>"$T/setup-runs"
$(board_starter)
exit 0
SH
  start_foreign_board 127.0.0.1 --version "$VERSION" --home /camera
  start_app QUILLORY_DESK_TEST_MOCK_CAPTURE=1
  wait_trace "status failed|Quillory couldn't start|Port $PORT on this computer is used by another user's program, so Quillory Desk can't open your board there. Ask them to stop it, or start Quillory Desk with QUILLORY_SHELL_PORT set to another port.|showLog,tryAgain|hidden=0"
  shot port-taken 1
  sleep 2  # and nothing follows
  grep -q $'^/api/health\t' "$F/requests.log" || fail "the probe did not reach the other user's server"
  ! grep -v $'^/api/health\t' "$F/requests.log" || fail "the other user's server was asked for more than its health"
  expect_no_line "$T/app.log" "quillory-trace: load "
  expect_no_line "$T/app.log" "quillory-trace: media"
  [[ ! -e $T/setup-runs ]] || fail "setup ran against the other user's server"
  local log=$XDG_DATA_HOME/quillory-desk/logs/first_run.log
  focus_app >/dev/null
  key shift+Tab
  key Return  # Show Log
  wait_trace "reveal $log" 10
  grep -qF "reaches the socket listening on 127.0.0.1:$PORT, which belongs to uid 65534" "$log" ||
    { cat "$log" >&2; fail "the log does not say whose the port is"; }
  stop_pid "$FOREIGN_PID"
  key Tab
  key Return  # Try Again
  board_shows
  wait_request $'/\tMozilla'
  [[ $(wc -l <"$T/setup-runs") == 1 ]] || fail "setup ran $(wc -l <"$T/setup-runs") times"
}

# Neither the board's page nor a frame of another site inside it reaches
# another program of this computer, by any request a page can make: such a
# request would carry the board's cookies, which do not keep ports apart.
case_local_services() {
  start_board --home /local-probes
  start_app
  board_shows
  wait_request "/report?board-probes=sent"
  wait_request "/report?frame-probes=sent"
  sleep 1
  ! grep -F "/local-probe?" "$T/requests.log.wire" || fail "a request reached another program of this computer"
  grep -q "^/report?board-ws=SecurityError" "$T/requests.log" || fail "the board's WebSocket was not refused"
  grep -q "^/report?frame-ws=SecurityError" "$T/requests.log" || fail "the frame's WebSocket was not refused"
}

# The user's server goes away under a busy board page (a crash) and another
# user's program takes the port at once: the page ends the moment the
# listener closes, so nothing of it (its requests every 100 ms, its cookie)
# reaches that program, and the cookie it could have replaced is gone by the
# next launch. The window has no service workers to plant at all.
case_takeover_after_server_stops() {
  can_run_as_another_user || { echo "skipped: needs root and setpriv"; exit 77; }
  start_board --version "$VERSION" --home /busy
  start_app
  board_shows
  wait_request $'/report?cookie=&worker=false\t'
  wait_request $'/tick\t'
  local t0 t1 i
  t0=$(date +%s%N)
  kill -KILL "$BOARD_PID"
  for ((i = 0; i < 2000; i++)); do
    grep -qF "quillory-trace: page ended" "$T/app.log" && break
    sleep 0.005
  done
  t1=$(date +%s%N)
  note "the page ended $(((t1 - t0) / 1000000)) ms after the board's server was killed (polled every 5 ms)"
  BOARD_PID=
  start_foreign_board 127.0.0.1 --version "$VERSION" --home /busy
  wait_trace "status failed|Quillory couldn't start|Port $PORT on this computer is used by another user's program"
  wait_trace "site-data forgotten"
  sleep 2  # and nothing of the page follows
  ! grep -v $'^/api/health\t' "$F/requests.log" || fail "the board page's requests reached the other user's program"
  stop_app
  stop_pid "$FOREIGN_PID"
  # Our own server back: the page finds no cookie of before.
  : >"$T/requests.log"
  start_board --version "$VERSION" --home /busy
  start_app
  board_shows
  wait_request $'/report?cookie=&worker=false\t'
}

# The board on 127.0.0.1 and another user's server on ::1 at the same port: a
# board link to localhost, or a redirect to [::1], would reach that server. Each
# goes to the browser like any other site; none is loaded in the window or
# granted the camera, and the link's request never reaches that server.
case_ipv6_loopback_taken() {
  can_run_as_another_user || { echo "skipped: needs root and setpriv"; exit 77; }
  grep -q '^0\{31\}1 ' /proc/net/if_inet6 2>/dev/null || { echo "skipped: no ::1 here"; exit 77; }
  start_foreign_board ::1 --version "$VERSION" --home /camera
  local url
  # Each way once: the board's page is sent on to the other server, which the
  # browser gets, once, and the window never shows.
  for url in "http://localhost:$PORT/camera" "http://[::1]:$PORT/camera"; do
    local home="/go?http%3A%2F%2Flocalhost%3A$PORT%2Fcamera"
    # [::1] by a redirect: the page goes to the board's /redirect, which answers with it.
    [[ $url == *"[::1]"* ]] && home="/go?%2Fredirect%3Fhttp%253A%252F%252F%255B%253A%253A1%255D%253A$PORT%252Fcamera"
    : >"$T/requests.log"
    start_board --version "$VERSION" --home "$home"
    start_app QUILLORY_DESK_TEST_MOCK_CAPTURE=1
    board_shows
    wait_for "$T/browser.log" "$url" 30
    sleep 2
    handed_over_once "$url"
    expect_no_line "$T/app.log" "commit http://localhost"
    expect_no_line "$T/app.log" "commit http://[::1]"
    expect_no_line "$T/app.log" "quillory-trace: media"
    expect_no_line "$F/requests.log" "/report"
    if [[ $url == *localhost* ]]; then
      [[ ! -s $F/requests.log ]] || fail "the link's request reached the other user's server: $(cat "$F/requests.log")"
    fi
    stop_app
    [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
    stop_board
  done
  note "requests that reached the other user's server: $(tr '\n' ' ' <"$F/requests.log" 2>/dev/null)"
}
