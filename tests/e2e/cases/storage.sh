# The board's saved data carried over from the older window's store.
# Sourced by run-case, after lib.sh.

store_sums() {  # folder: a checksum of every file below it
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}

case_migrated_storage() {
  # The old window's store, written by WebKit itself for this board's origin.
  start_board --home /carried
  local value="kept-$RANDOM$RANDOM-$$" old=$XDG_DATA_HOME/org.python.python before
  timeout 120 "$STORE_WRITER" "$old" "http://127.0.0.1:$PORT/store?$value" >"$T/writer.log" 2>&1 ||
    { cat "$T/writer.log" >&2; fail "no old store"; }
  [[ -n $(find "$old/storage" -path '*/LocalStorage/localstorage.sqlite3') ]] || fail "the old store has no database"
  [[ ! -e $XDG_DATA_HOME/com.quillory.Desk ]] || fail "the app's store is there already"
  before=$(store_sums "$old/storage")

  start_app
  board_shows
  wait_request "/report?carried=$value"
  grep -qF "Quillory: copied the old window's saved settings for the board" "$T/app.log" || fail "not copied"
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
  [[ $(store_sums "$old/storage") == "$before" ]] || fail "the old store changed"

  # The app's own settings now win: nothing is copied again.
  : >"$T/requests.log"
  start_app
  board_shows
  wait_request "/report?carried=$value"
  grep -qF "Quillory: old window settings not copied — the app already has its own settings" "$T/app.log" ||
    fail "no second-launch line"
  expect_no_line "$T/app.log" "Quillory: copied"
}
