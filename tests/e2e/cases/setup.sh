# Setup: its progress, failure and retry, a setup already running, a signal or Escape during it.
# Sourced by run-case, after lib.sh.

case_setup_progress() {
  bundle_with_setup <<SH
#!/bin/bash
echo "start|Getting things ready…" >>"\$QUILLORY_PROGRESS_FILE"
sleep 1
echo "packages|Adding packages…" >>"\$QUILLORY_PROGRESS_FILE"
# Holds this step until the test has seen it: a software-GL first frame can
# hold the app's main loop for seconds.
for i in \$(seq 600); do [ -e "$T/go" ] && break; sleep 0.1; done
$(board_starter)
echo "server|Starting your board…" >>"\$QUILLORY_PROGRESS_FILE"
exit 0
SH
  start_app
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  shot setup-progress 1
  touch "$T/go"
  board_shows
  wait_request $'/\tMozilla'
}

case_installed_setup() {
  # The bundled setup script and demo board, exactly as installed.
  start_app
  wait_trace "status setup|"
  board_shows 120
  wait_trace "commit http://127.0.0.1:$PORT/"
  shot_painted board
  stop_app
  QUILLORY_LAUNCHER_MODE=stop QUILLORY_SHELL_PORT=$PORT bash "$E2E_PREFIX/share/quillory-desk/setup.sh" >/dev/null 2>&1
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
}

case_setup_fails_then_try_again() {
  bundle_with_setup <<SH
#!/bin/bash
n=\$(( \$(cat "$T/runs" 2>/dev/null || echo 0) + 1 )); echo \$n >"$T/runs"
if [ \$n -eq 1 ]; then
  echo "start|Getting things ready…" >>"\$QUILLORY_PROGRESS_FILE"
  echo "error|Python couldn't install — see $HOME/quillory-test.log for details." >>"\$QUILLORY_PROGRESS_FILE"
  exit 1
fi
$(board_starter)
exit 0
SH
  start_app
  wait_trace "status failed|Quillory couldn't start|Python couldn't install — see $HOME/quillory-test.log for details.|showLog,tryAgain|hidden=0"
  shot failed 1
  # Show Log: the named log, shown in its folder (no file manager on this bus).
  echo "log" >"$HOME/quillory-test.log"
  focus_app >/dev/null
  key shift+Tab
  key Return
  wait_trace "reveal $HOME/quillory-test.log" 10
  wait_for "$T/browser.log" "$HOME" 10
  key Tab
  key Return  # Try Again
  board_shows
  [[ $(cat "$T/runs") == 2 ]] || fail "setup ran $(cat "$T/runs") times"
}

case_setup_busy_waits() {
  bundle_with_setup <<'SH'
#!/bin/bash
echo "start|Getting things ready…" >>"$QUILLORY_PROGRESS_FILE"
exit 75
SH
  start_app
  wait_for "$T/app.log" "|quit|hidden=0"
  grep -q "quillory-trace: status working|Getting Quillory ready…|.*|quit|hidden=0" "$T/app.log" || fail "no waiting screen"
  shot waiting 1
  start_board
  board_shows
}

case_sigterm_during_setup() {
  bundle_with_setup <<SH
#!/bin/bash
echo "\$QUILLORY_PROGRESS_FILE" >"$T/progress-path"
# On its way out it reports once more, as the bundled script's handler does.
trap 'echo got-term >"$T/term"; sleep 0.3; echo "error|Stopped." >>"\$QUILLORY_PROGRESS_FILE"; exit 0' TERM
echo "start|Getting things ready…" >>"\$QUILLORY_PROGRESS_FILE"
while :; do sleep 0.2; done
SH
  start_app
  wait_trace "status setup|Getting Quillory ready…|Getting things ready…|cancel|hidden=0"
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
  wait_for "$T/term" "got-term" 5
  sleep 1  # past the handler's last write
  [[ ! -e $(cat "$T/progress-path") ]] || fail "the progress file is left behind"
}

case_escape_cancels_setup() {
  bundle_with_setup <<'SH'
#!/bin/bash
echo "packages|Adding packages…" >>"$QUILLORY_PROGRESS_FILE"
while :; do sleep 0.2; done
SH
  start_app
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  focus_app >/dev/null
  key Escape
  wait_trace "status failed|Quillory couldn't start|"
  grep -q "status failed|.*|showLog,tryAgain|hidden=0" "$T/app.log" || fail "no failure screen"
}
