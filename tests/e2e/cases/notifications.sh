# Web notifications: shown on the desktop, from a worker, a flood paced.
# Sourced by run-case, after lib.sh.

# The board's notifications reach the desktop's notification service (a
# stand-in on the run's bus) with their title and body, and a page's close()
# withdraws its own; a frame of another origin inside the board is refused by
# every way it tries; the notification's default action brings back a closed
# window.
case_notifications() {
  "$TEST_NOTIFICATIONS" --log "$T/notifications.log" >"$T/notifications.out" 2>&1 &
  local server=$!
  EXTRA_PIDS+=("$server")
  wait_for "$T/notifications.out" ready 30
  start_board --home /notify
  # GIO's choice, named: a portal or org.gtk.Notifications service a session may have is not this test's.
  start_app GNOTIFICATION_BACKEND=freedesktop
  board_shows
  wait_request "/report?board-permission=granted"
  wait_request "/report?board-request=granted"
  wait_request "/report?board-request-callback=granted"
  local log=$T/notifications.log
  # The page's markup and direction marks reach the desktop as plain text.
  wait_for "$log" $'summary=Board says hi\tbody=Standup &lt;b&gt;in 5&lt;/b&gt; minutes\tactions=default,'
  wait_for "$log" $'summary=Board takes it back\tbody=Never mind'
  local second
  second=$(grep -F $'summary=Board takes it back' "$log" | cut -f2)
  wait_for "$log" $'CloseNotification\t'"$second"
  grep -F "summary=Board says hi" "$log" | grep -qF $'desktop-entry=com.quillory.Desk' ||
    fail "not under the app's id: $(grep -F Notify "$log")"
  wait_request "/report?board-shown=first"
  wait_trace "notification shown Board says hi"

  # A frame of another site: WebKit refuses a third party by itself.
  wait_request "/report?frame-permission=denied"
  wait_request "/report?frame-direct=error"
  click_center_until "$T/requests.log" "/report?frame-request=denied"
  wait_request "/report?frame-after-request=error"
  expect_no_line "$T/requests.log" "frame-direct=shown"
  expect_no_line "$T/requests.log" "frame-after-request=shown"
  expect_no_line "$log" "Frame says hi"
  [[ $(grep -c "^Notify" "$log") == 2 ]] || fail "$(grep -c "^Notify" "$log") notifications reached the desktop"

  focus_app >/dev/null
  key ctrl+w
  wait_trace "window hidden"
  if ((WAYLAND)); then
    for _ in $(seq 40); do (($(app_windows) == 0)) && break; sleep 0.25; done
    (($(app_windows) == 0)) || fail "the window still shows"
  else
    for _ in $(seq 40); do [[ -z $(xdotool search --onlyvisible --name '^Quillory Desk$') ]] && break; sleep 0.25; done
    [[ -z $(xdotool search --onlyvisible --name '^Quillory Desk$') ]] || fail "the window still shows"
  fi
  local presented
  presented=$(grep -cF "quillory-trace: window presented" "$T/app.log")
  kill -USR1 "$server"
  wait_for "$log" $'ActionInvoked\t1\tdefault' 10
  wait_count "quillory-trace: window presented" $((presented + 1))
  if ((WAYLAND)); then
    wait_windows 1
  else
    app_window >/dev/null
  fi
  shot notification-raised 1
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
}

# A board page that would have its service worker notify: the window has no
# service workers, so nothing reaches the desktop past the app.
case_worker_notification() {
  "$TEST_NOTIFICATIONS" --log "$T/notifications.log" >"$T/notifications.out" 2>&1 &
  EXTRA_PIDS+=("$!")
  wait_for "$T/notifications.out" ready 30
  start_board --home /sw-notify
  start_app GNOTIFICATION_BACKEND=freedesktop
  board_shows
  wait_request "/report?sw-failed=none"
  sleep 1
  ! grep -q "^Notify" "$T/notifications.log" || fail "a notification reached the desktop: $(grep Notify "$T/notifications.log")"
}

# A page that notifies 200 times at once and closes each as it shows: a few
# reach the desktop, and each of those is taken away again.
case_notification_flood() {
  "$TEST_NOTIFICATIONS" --log "$T/notifications.log" >"$T/notifications.out" 2>&1 &
  EXTRA_PIDS+=("$!")
  wait_for "$T/notifications.out" ready 30
  start_board --home /flood
  start_app GNOTIFICATION_BACKEND=freedesktop
  board_shows
  wait_request "/report?flood=all-shown"
  local log=$T/notifications.log notified id
  notified=$(grep -c "^Notify" "$log")
  # Five at once, then one a second while the page goes on: a loaded machine
  # spreads the burst over more seconds.
  ((notified >= 1 && notified <= 20)) || fail "$notified of 200 notifications reached the desktop"
  for id in $(grep "^Notify" "$log" | cut -f2); do
    wait_for "$log" $'CloseNotification\t'"$id" 10
  done
  sleep 2  # and none more later
  [[ $(grep -c "^Notify" "$log") == "$notified" ]] || fail "more notifications followed: $(grep -c "^Notify" "$log")"
  note "$notified notifications reached the desktop, and each was closed"
}
