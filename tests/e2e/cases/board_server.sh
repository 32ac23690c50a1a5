# The board's own commands: Stop, Start, Repair and Restart with the bundled
# setup, and greyed out for a setup script that declares only "serve".
# Sourced by run-case, after lib.sh.

health_of() { curl -s --noproxy '*' --max-time 3 "http://127.0.0.1:$PORT/api/health"; }
board_server_pid() { cat "$QUILLORY_DATA_HOME/board/server.pid" 2>/dev/null; }
# Running, not a zombie its parent has yet to reap.
running() { local s; s=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [[ $s != Z ]]; }
shown_count() { grep -cF -- "|Opening your board…||hidden=1" "$T/app.log"; }

board_commands() {  # style
  local style=$1 env=() first second shown
  if [[ $style == dark ]]; then
    mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
    printf "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
    env=(GSETTINGS_BACKEND=keyfile)
  fi
  export QUILLORY_DATA_HOME=$HOME/board-data
  # Full stacks: GTK's own leaks match lsan.supp only so (a dialog, a mnemonic).
  start_app "$(full_stacks)" "${env[@]}"
  board_shows 120
  first=$(board_server_pid)
  [[ -n $first ]] && running "$first" || fail "no board server after setup"

  # Stop: the stopped screen, and nothing of the board runs.
  menu stop-board
  wait_trace "status stopped|The board is stopped.|The board's server isn't running. Start it again when you need it.|start|hidden=0"
  ! running "$first" || fail "the board server still runs"
  [[ -z $(health_of) ]] || fail "something still answers on the board's port"
  shot "board-stopped-$style" 1

  # Repair from the stopped screen: asked first, then set up again.
  menu repair-board
  wait_trace "dialog Repair the board?"
  wait_dialog_focus 1
  shot "repair-confirm-$style" 1
  shown=$(shown_count)
  key Return
  wait_trace "status setup|Getting Quillory ready…|"
  wait_count "|Opening your board…||hidden=1" $((shown + 1)) 120
  second=$(board_server_pid)
  [[ -n $second && $second != "$first" ]] && running "$second" || fail "repair started no new server"
  grep -q "mode repair" "$QUILLORY_DATA_HOME/logs/first_run.log" || fail "setup was not run to repair"

  # Restart: a new server, the board back.
  shown=$(shown_count)
  menu restart-board
  wait_count "|Opening your board…||hidden=1" $((shown + 1)) 120
  first=$(board_server_pid)
  [[ -n $first && $first != "$second" ]] && running "$first" || fail "restart started no new server"
  ! running "$second" || fail "the old server still runs after the restart"

  # Stop, then Start from the stopped screen.
  menu stop-board
  wait_count "status stopped|" 2 60
  shown=$(shown_count)
  focus_app >/dev/null
  key Return  # Start has the focus
  wait_count "|Opening your board…||hidden=1" $((shown + 1)) 120

  # Quitting while stopped leaves nothing running.
  menu stop-board
  wait_count "status stopped|" 3 60
  second=$(board_server_pid)
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
  [[ -z $(health_of) ]] || fail "the board answers after a quit while stopped"
  [[ -z $(pgrep -f "$QUILLORY_DATA_HOME/board/quillory-board-demo") ]] || fail "a board server is left"
}

case_board_commands_light() { board_commands light; }
case_board_commands_dark() { board_commands dark; }

# A script that declares nothing: the three commands are greyed out, and asking
# for them anyway runs nothing.
case_board_commands_serve_only() {
  bundle_with_setup <<SH
#!/bin/bash
echo "start|Getting things ready…" >>"\$QUILLORY_PROGRESS_FILE"
echo "mode \$QUILLORY_LAUNCHER_MODE" >>"$T/modes"
$(board_starter)
exit 0
SH
  start_app "$(full_stacks)"
  board_shows 120
  local a state
  for a in restart-board stop-board repair-board; do
    state=$(gdbus call --session --dest com.quillory.Desk --object-path /com/quillory/Desk \
      --method org.gtk.Actions.Describe "$a") || fail "no action $a"
    [[ $state == "((false,"* ]] || fail "$a is enabled: $state"
    menu "$a"
  done
  sleep 1
  [[ $(cat "$T/modes") == "mode serve" ]] || fail "the script was run otherwise: $(cat "$T/modes")"
  expect_no_line "$T/app.log" "quillory-trace: dialog"
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
  kill "$(script_board_pid)" 2>/dev/null || true
}
