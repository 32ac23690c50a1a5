# The page's permissions: camera and microphone, screen capture, the rest.
# Sourced by run-case, after lib.sh.

case_camera() {
  start_board --home /camera
  start_app QUILLORY_DESK_TEST_MOCK_CAPTURE=1
  wait_request "/report?camera=granted&origin=http%3A%2F%2F127.0.0.1%3A$PORT"
  stop_app
  stop_board
  : >"$T/requests.log"
  start_board --home /camera-frame
  start_app QUILLORY_DESK_TEST_MOCK_CAPTURE=1
  wait_request "/report?camera=denied-"
  grep -q "camera=denied-.*origin=http%3A%2F%2Foutside.test" "$T/requests.log" ||
    fail "the other origin's answer is missing"
  expect_no_line "$T/requests.log" "camera=granted"
  # Another site inside a frame stays in its frame: nothing for the browser.
  [[ ! -s $T/browser.log ]] || fail "a subframe went to the browser"
}

# The board's page asks for the screen: refused, as the app grants the board
# its camera and microphone alone.
case_display_capture() {
  start_board --home /display
  start_app QUILLORY_DESK_TEST_MOCK_CAPTURE=1
  board_shows
  click_center_until "$T/requests.log" "/report?display="
  grep -q "^/report?display=denied-NotAllowedError" "$T/requests.log" ||
    fail "the screen was not refused: $(grep display= "$T/requests.log")"
  wait_trace "media denied WebKitUserMediaPermissionRequest"
}

# A frame of another site, handed the camera and microphone by the board's own
# page, reaches neither, by whatever way it tries.
case_camera_delegated() {
  start_board --home /camera-delegated
  start_app QUILLORY_DESK_TEST_MOCK_CAPTURE=1
  wait_request "/report?attacks=done"
  local attack
  for attack in direct microphone blank-child stolen-prototype child-getter child-display srcdoc-child; do
    grep -q "^/report?attack=$attack&result=" "$T/requests.log" || fail "no answer for $attack"
  done
  expect_no_line "$T/requests.log" "result=granted"
  expect_no_line "$T/app.log" "media granted"
}

# Notifications and the location are refused to the board's own page, unasked.
case_permissions() {
  start_board --home /permissions
  start_app
  board_shows
  # The board's own page may notify; asking (even when already granted) reaches the app.
  click_center_until "$T/requests.log" "/report?notification=granted"
  wait_request "/report?geolocation=error-1"
  wait_trace "permission granted WebKitNotificationPermissionRequest"
  wait_trace "permission denied WebKitGeolocationPermissionRequest"
  expect_no_line "$T/app.log" "quillory-trace: dialog"
}
