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

# The Details under a chatty setup: closed, nothing of the output reaches the
# screen; opened, its last lines (colours gone, a progress line's rewrites
# resolved, stderr and stdout in order), following the end; kept open, with
# their text, on the failure screen. Screenshots in the style given.
setup_output() {  # light | dark
  local style=$1 env=() suffix=
  [[ $style == light ]] || { dark_style; env=(GSETTINGS_BACKEND=keyfile); suffix=-dark; }
  bundle_with_setup <<SH
#!/bin/bash
echo "start|Getting things ready…" >>"\$QUILLORY_PROGRESS_FILE"
echo "packages|Adding packages…" >>"\$QUILLORY_PROGRESS_FILE"
for i in \$(seq 300); do
  printf 'Unpacking quillory-part-%03d (1.%d.0) over the earlier copy …\n' "\$i" "\$i"
  (( i % 25 )) || echo "warning: quillory-part-\$i has no signature; using the bundled one" >&2
  (( i % 10 )) || printf '\033[1;32mok\033[0m %d parts\n' "\$i"
  sleep 0.005
done
for p in 10 40 70 100; do printf 'Checking the board … %d%%\r' "\$p"; sleep 0.1; done
printf '\nthe last line before the wait\n'
for i in \$(seq 600); do [ -e "$T/go" ] && break; sleep 0.1; done
echo "error: the board could not be checked" >&2
echo "error|The board couldn't be checked — see $HOME/quillory-test.log for details." >>"\$QUILLORY_PROGRESS_FILE"
exit 1
SH
  start_app "${env[@]}"
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  # Closed: the output reaches the app (its stderr) but not the screen.
  wait_for "$T/app.log" "the last line before the wait" 60
  expect_no_line "$T/app.log" "quillory-trace: details "
  focus_app >/dev/null
  repeat_until "key alt+d" "$T/app.log" "quillory-trace: details open" 5 4
  wait_trace "details filled "
  grep -q "quillory-trace: details filled [0-9]* lines, last: the last line before the wait" "$T/app.log" ||
    fail "the Details were not filled with the output so far: $(grep 'trace: details' "$T/app.log")"
  shot "setup-output$suffix" 1
  local log=$XDG_DATA_HOME/quillory-desk/logs/setup-output.log
  grep -qxF "ok 300 parts" "$log" || fail "no colourless line in $(basename "$log")"
  grep -qxF "Checking the board … 100%" "$log" || fail "the progress line's rewrites are in $(basename "$log")"
  grep -qF "warning: quillory-part-300 has no signature" "$log" || fail "stderr is not in $(basename "$log")"
  # stderr's line comes right after stdout's line before it.
  grep -A1 -F "quillory-part-250 (1.250.0)" "$log" | grep -qF "warning: quillory-part-250" || fail "out of order"
  touch "$T/go"
  wait_trace "status failed|Quillory couldn't start|The board couldn't be checked"
  wait_trace "details added " 10
  grep -q "quillory-trace: details added .*last: error: the board could not be checked" "$T/app.log" ||
    fail "the failure's last line did not reach the Details"
  (($(grep -c "quillory-trace: details filled" "$T/app.log") == 1)) || fail "the Details were filled again"
  shot "setup-output-failed$suffix" 1
}

case_setup_output() { setup_output light; }
case_setup_output_dark() { setup_output dark; }
