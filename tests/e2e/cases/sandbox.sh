# The web view's sandbox: refused user namespaces, a cache folder that is a file.
# Sourced by run-case, after lib.sh.

# Where the web view's sandbox cannot start, the failure screen says why; the
# app does not end and never makes the web view.
sandbox_failed() {  # the message
  echo "status failed|Quillory couldn't start|$1|showLog,tryAgain|hidden=0"
}

case_sandbox_refused() {
  if ! can_chroot_as_user; then
    echo "skipped: needs root, unshare and setpriv"
    exit 77
  fi
  user_session
  start_app_as_user_in_chroot
  wait_trace_alive "$(sandbox_failed "Quillory Desk can't open the protected area it shows your board in, because this session doesn't allow it to create user namespaces. Start Quillory Desk from an ordinary desktop session, or ask whoever looks after this computer to allow user namespaces.")"
  shot sandbox-refused 1
  local log=$U/home/.local/share/quillory-desk/logs/first_run.log line
  for line in "[app] check: a user namespace for the web view's sandbox — clone(CLONE_NEWUSER | CLONE_NEWNS): Operation not permitted (errno 1)" \
              "[app] euid $USER_ID, egid $USER_ID, uid $USER_ID" "[app] chroot: "; do
    grep -qF -- "$line" "$log" 2>/dev/null || { cat "$log" >&2; fail "the log lacks \"$line\""; }
  done
  focus_app >/dev/null
  key shift+Tab
  key Return  # Show Log
  wait_trace "reveal $log" 10
  sleep 2  # the app stays up with its failure screen
  kill -0 "$APP_PID" 2>/dev/null || fail "the app ended"
  expect_no_line "$T/app.log" "bwrap:"
  # No web view, so none of its processes.
  # (Below the app only: other runs on the machine may use the same uid.)
  local p
  for p in $(descendants "$APP_PID"); do
    ! grep -qE "WebKit|bwrap" "/proc/$p/comm" 2>/dev/null || fail "the web view's processes run: $(cat "/proc/$p/comm")"
  done
  stop_user_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
}

case_sandbox_cache_is_file() {
  start_board --version "$VERSION"
  local cache=$T/cache-file log=$XDG_DATA_HOME/quillory-desk/logs/first_run.log
  echo "not a folder" >"$cache"
  start_app XDG_CACHE_HOME="$cache" "$(full_stacks)"
  wait_trace_alive "$(sandbox_failed "Quillory Desk can't open the protected area it shows your board in, because “$cache” is a file, not a folder. Move that file somewhere else, then press Try Again.")"
  wait_windows 1
  shot sandbox-cache-is-file 1
  grep -qF -- "[app] check: the folder $cache/com.quillory.Desk — $cache is a file, not a folder" "$log" ||
    { cat "$log" >&2; fail "the log lacks the folder"; }
  focus_app >/dev/null
  key shift+Tab
  key Return  # Show Log
  wait_trace "reveal $log" 10
  [[ ! -s $T/requests.log ]] || fail "the board was asked for"
  # The file moved away, Try Again opens the board.
  rm "$cache"
  key Tab
  key Return
  board_shows
  [[ -d $cache/com.quillory.Desk ]] || fail "no cache folder"
}
