# Links and new windows: what stays in the board, what goes to the desktop, what is refused.
# Sourced by run-case, after lib.sh.

case_links() {
  start_board --home /links
  start_app
  board_shows
  wait_request "/report?still-here=%2Flinks"
  wait_for "$T/browser.log" "mailto:ada@example.org" 10
  # Decided once WebKit shows it is the main frame: here, when the host is not found.
  wait_for "$T/browser.log" "http://outside.test/page?x=1" 30
  # An outside page that answers is handed over once, like every other.
  sleep 2
  local url
  for url in "mailto:ada@example.org" "http://outside.test/page?x=1" "http://127.0.0.1:$OTHER_PORT/talk?from=links"; do
    handed_over_once "$url"
  done
  expect_no_line "$T/app.log" "commit http://127.0.0.1:$OTHER_PORT"
  expect_no_line "$T/browser.log" "file:"
  expect_no_line "$T/browser.log" "x-quillory-test"
  expect_no_line "$T/app.log" "commit http://outside.test"
  expect_no_line "$T/app.log" "commit data:"
}

case_new_windows() {
  start_board --home "/click?%2Ftalk"
  start_app
  board_shows
  click_center_until "$T/browser.log" "http://127.0.0.1:$PORT/talk"
  expect_no_line "$T/app.log" "commit http://127.0.0.1:$PORT/talk"
  sleep 1
  [[ $(grep -cxF "http://127.0.0.1:$PORT/talk" "$T/browser.log") == 1 ]] || fail "the new window reached the browser more than once"
  stop_app
  stop_board

  start_board --home "/open?javascript%3Adocument.title%3D1"
  start_app
  board_shows
  click_center_until "$T/requests.log" "/report?opened=null"
  [[ $(wc -l <"$T/browser.log") == 1 ]] || fail "javascript: reached the browser"
}

# The main frame leaves for another site by address and by a form POST: the
# browser gets each address once, and not one request reaches that site first.
case_outside_requests() {
  start_board --home /leave --watch "$T/browser.log"
  start_app
  board_shows
  wait_request "/report?still-here=%2Fleave"
  local other=http://127.0.0.1:$OTHER_PORT
  wait_for "$T/browser.log" "$other/form?from=main-post" 10
  sleep 1
  local url
  for url in "$other/talk?from=main-get" "$other/form?from=main-post"; do
    handed_over_once "$url"
  done
  grep -q "^$OTHER_PORT GET /talk?from=frame" "$T/requests.log.wire" || fail "the other site's frame did not load"
  expect_no_line "$T/requests.log.wire" "from=main-"
  expect_no_line "$T/requests.log.wire" "s3cr3t"
  expect_no_line "$T/app.log" "commit $other"
}

# The same at addresses with stray escapes (a "%" without two hex digits, "%00",
# "%FF") in each part, reached in every way a page moves itself: not one
# request reaches the other site, and the browser gets each address once.
case_outside_stray_escapes() {
  start_board --home /stray --watch "$T/browser.log"
  start_app
  board_shows
  wait_request "/report?stray=done&still-here=%2Fstray" 180
  sleep 2
  local how part e tag n problems=()
  for how in location form-get form-post meta frame; do
    for part in user path query fragment; do
      for e in zz end nul ff; do
        tag="/landing/$how-$part-$e"
        n=$(grep -cF -- "$tag" "$T/browser.log")
        [[ $n == 1 ]] || problems+=("$tag reached the browser $n times")
      done
    done
  done
  n=$(grep -c "^$OTHER_PORT " "$T/requests.log.wire")
  ((n == 0)) || problems+=("$n requests reached the other site, $(grep -c "^$OTHER_PORT .*s3cr3t" "$T/requests.log.wire") with the form's data")
  ((${#problems[@]} == 0)) || fail "$(printf '%s\n' "${problems[@]}")"
  expect_no_line "$T/app.log" "commit http://127.0.0.1:$OTHER_PORT"
  expect_no_line "$T/app.log" "commit http://a"
}
