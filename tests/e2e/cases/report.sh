# The problem report: --report and Copy Problem Report, and the failure
# screen's report buttons. Sourced by run-case, after lib.sh.

read_clipboard() {  # file: the clipboard's text, as a pasting application gets it
  timeout 30 "$CLIPBOARD_READER" >"$1" 2>"$T/clipboard.err" || { cat "$T/clipboard.err" >&2; fail "no clipboard text"; }
}

# The report as it must read: its sections, the home as "~", and none of $2.
report_is_clean() {  # file, secret
  local section
  for section in "Quillory Desk problem report" "== Versions ==" "== System ==" "== Web view sandbox ==" \
    "== Board port ==" "== Environment ==" "== Status screens shown ==" "== Setup log ==" "== Server log =="; do
    grep -qxF -- "$section" "$1" || { cat "$1" >&2; fail "no \"$section\" in $1"; }
  done
  ! grep -qF -- "$HOME/" "$1" || { cat "$1" >&2; fail "the home folder is spelt out in $1"; }
  ! grep -qF -- "$2" "$1" || { cat "$1" >&2; fail "the board's stored secret is in $1"; }
}

# The board page keeps a secret in its local storage and a cookie; neither
# --report nor the copied report has a trace of it, while the app runs and
# after, when both are on disk.
case_report_keeps_secrets() {
  local secret="s3cr3t-$RANDOM$RANDOM-$$"
  start_board --home "/keep?$secret"
  bundle_with_setup <<<"exit 0"
  start_app
  board_shows
  wait_request "/report?kept=$secret%2Csecret%3D$secret"

  env QUILLORY_SHELL_PORT="$PORT" "$BUNDLE/bin/quillory-desk" --report >"$T/report.txt" 2>"$T/report.err" ||
    fail "--report failed: $(cat "$T/report.err")"
  report_is_clean "$T/report.txt" "$secret"
  grep -qF "Board (running): " "$T/report.txt" || fail "no board version"
  grep -qF "$PORT: this user" "$T/report.txt" || { cat "$T/report.txt" >&2; fail "the port's listener is not ours"; }

  menu copy-problem-report
  wait_trace "report copied" 10
  read_clipboard "$T/copied.txt"
  report_is_clean "$T/copied.txt" "$secret"
  grep -qF "(the board is showing)" "$T/copied.txt" || { cat "$T/copied.txt" >&2; fail "no status screens"; }
  grep -qE "^Renderer: Gsk[A-Za-z]+Renderer in the window" "$T/copied.txt" ||
    { cat "$T/copied.txt" >&2; fail "no window renderer"; }

  stop_app
  # The web view's folders as the app left them, whatever WebKit wrote there
  # by now: the report still reads none of them.
  [[ -d $XDG_DATA_HOME/com.quillory.Desk/storage ]] || fail "the web view kept no folder"
  env QUILLORY_SHELL_PORT="$PORT" "$BUNDLE/bin/quillory-desk" --report >"$T/report-after.txt" || fail "--report failed"
  report_is_clean "$T/report-after.txt" "$secret"
}

# The failure screen offers the report under Show Log and Try Again: its
# Copy button (Tab from Try Again) puts the report with this failure and the
# setup's log on the clipboard.
report_on_failure_screen() {  # light|dark
  local style=$1 env=()
  [[ $style == light ]] || { dark_style; env=(GSETTINGS_BACKEND=keyfile); }
  bundle_with_setup <<SH
#!/bin/bash
mkdir -p "\$XDG_DATA_HOME/quillory-desk/logs"
echo "setup saw $HOME/project" >>"\$XDG_DATA_HOME/quillory-desk/logs/first_run.log"
echo "start|Getting things ready…" >>"\$QUILLORY_PROGRESS_FILE"
echo "error|Python couldn't install." >>"\$QUILLORY_PROGRESS_FILE"
exit 1
SH
  start_app "${env[@]}"
  wait_trace "status failed|Quillory couldn't start|Python couldn't install.|showLog,tryAgain|hidden=0"
  shot "report-failed-$style" 1
  focus_app >/dev/null
  key Tab
  key Return
  wait_trace "report copied" 10
  read_clipboard "$T/copied.txt"
  report_is_clean "$T/copied.txt" "no-secret-here"
  grep -qF "Quillory couldn't start — Python couldn't install." "$T/copied.txt" ||
    { cat "$T/copied.txt" >&2; fail "the failure is not among the status screens"; }
  grep -qxF "setup saw ~/project" "$T/copied.txt" || { cat "$T/copied.txt" >&2; fail "no setup log"; }
  # What --report finds later: the screens the app kept.
  "$BUNDLE/bin/quillory-desk" --report >"$T/report.txt" || fail "--report failed"
  grep -qF "Quillory couldn't start — Python couldn't install." "$T/report.txt" ||
    { cat "$T/report.txt" >&2; fail "--report has not the kept screens"; }
  stop_app
}

case_report_on_failure_screen_light() { report_on_failure_screen light; }
case_report_on_failure_screen_dark() { report_on_failure_screen dark; }
