# The installed app replaced under the running one, as a package upgrade does
# it, and the restart into the new version.
# Sourced by run-case, after lib.sh.

UPDATE_NOTICE="Quillory Desk was updated. Restart it to use the new version."

# A bundle whose setup script (re)starts the test board as the server of the
# bundle's own version, as the real one replaces an older server.
update_bundle() {
  bundle_with_setup <<SH
#!/bin/bash
here=\$(cd "\$(dirname "\$0")" && pwd)
echo run >>"$T/setup-runs"
old=\$(cat "$T/script-board.pid" 2>/dev/null)
if [ -n "\$old" ]; then
  kill "\$old" 2>/dev/null
  for i in \$(seq 100); do kill -0 "\$old" 2>/dev/null || break; sleep 0.05; done
fi
: >"$T/board.out"
setsid "$TEST_BOARD" --port "$PORT" --other-port "$OTHER_PORT" --log "$T/requests.log" \
  --version "\$(tr -d '[:space:]' <"\$here/app/VERSION")" >"$T/board.out" 2>&1 </dev/null &
echo \$! >"$T/script-board.pid"
for i in \$(seq 1200); do grep -q listening "$T/board.out" 2>/dev/null && break; kill -0 \$! 2>/dev/null || break; sleep 0.05; done
SH
}

# As dpkg unpacks a package: each file written under a temporary name beside
# its place, then renamed over the old one, which the running app keeps.
upgrade_bundle() {  # new board version
  local f
  for f in bin/quillory-desk libexec/quillory-desk/quillory-desk-gui.so share/quillory-desk/app/VERSION; do
    cp -p "$BUNDLE/$f" "$BUNDLE/$f.dpkg-new"
  done
  echo "$1" >"$BUNDLE/share/quillory-desk/app/VERSION.dpkg-new"
  for f in bin/quillory-desk libexec/quillory-desk/quillory-desk-gui.so share/quillory-desk/app/VERSION; do
    mv -f "$BUNDLE/$f.dpkg-new" "$BUNDLE/$f"
    sleep 0.3  # a package's files come one after the other
  done
}

# Presses a button of the app by its name, as a screen reader does (the
# button's own action: its clicked signal).
press_button() {  # pid, name
  /usr/bin/python3 - "$1" "$2" <<'PY' || fail "no button \"$2\" to press"
import sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
pid, name = int(sys.argv[1]), sys.argv[2]
def find(obj):
    if obj.get_role().value_nick in ("push-button", "button") and obj.get_name() == name:
        return obj
    for i in range(obj.get_child_count()):
        found = find(obj.get_child_at_index(i))
        if found:
            return found
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        button = find(app)
        if button:
            Atspi.Action.do_action(button, 0)
            sys.exit(0)
sys.exit(1)
PY
}

update_banner() {  # style: the banner shown after an upgrade, then Restart
  local style=$1 env=() old new lines
  [[ $style == light ]] || { dark_style; env=(GSETTINGS_BACKEND=keyfile); }
  update_bundle
  start_app "${env[@]}"
  board_shows 120
  old=$APP_PID
  ((WAYLAND)) || app_window >/dev/null
  # Nothing is said while nothing has changed.
  sleep 3
  expect_no_line "$T/app.log" "quillory-trace: update-banner"
  upgrade_bundle "$VERSION.1"
  wait_trace "update-banner $UPDATE_NOTICE" 30
  tree_shows "alert \"$UPDATE_NOTICE\""
  tree_has 'push-button "Restart"'
  tree_has 'push-button "Close"'
  shot_painted "update-banner-$style"
  [[ $(wc -l <"$T/setup-runs") == 1 ]] || fail "setup ran before the restart"
  [[ $style == light ]] || return 0

  # Restart: the orderly quit, then the new version from the installed path.
  local helpers
  helpers=$(descendants "$old")
  [[ -n $helpers ]] || fail "no web processes under the app"
  lines=$(wc -l <"$T/app.log")
  press_button "$old" Restart
  wait_trace "update-banner restart" 10
  wait_trace "quit" 10
  local i
  for i in $(seq 100); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$old" 2>/dev/null && fail "the old app did not end"
  wait "$old"; local status=$?
  APP_PID=
  [[ $status == 0 ]] || fail "the old app ended with $status"
  for i in $(seq 50); do
    new=$(pgrep -f "^$BUNDLE/bin/quillory-desk\$" | head -1)
    [[ -n $new ]] && break
    sleep 0.2
  done
  [[ -n $new && $new != "$old" ]] || fail "no new app after the restart"
  EXTRA_PIDS+=("$new")
  # The new app is the upgraded file, not the old one kept open.
  [[ $(stat -L -c %i "/proc/$new/exe") == $(stat -c %i "$BUNDLE/bin/quillory-desk") ]] ||
    fail "the new app runs another executable"
  # Its launch decides as always: the bundled board is newer, so setup runs.
  for i in $(seq 600); do
    tail -n +"$((lines + 1))" "$T/app.log" |
      grep -qF "quillory-trace: status working|Getting Quillory ready…|Opening your board…||hidden=1" && break
    sleep 0.2
  done
  tail -n +"$((lines + 1))" "$T/app.log" | grep -qF "hidden=1" || fail "the new app shows no board"
  [[ $(wc -l <"$T/setup-runs") == 2 ]] || fail "setup ran $(wc -l <"$T/setup-runs") times in all"
  grep -q "$VERSION.1" <(curl -s "http://127.0.0.1:$PORT/api/health") || fail "the server was not replaced"
  tail -n +"$((lines + 1))" "$T/app.log" | grep -qF "update-banner $UPDATE_NOTICE" &&
    fail "the new version shows the notice"
  shot_painted update-restarted
  # Nothing of the old app is left: its web processes ended with it.
  local p
  for i in $(seq 50); do
    local left=
    for p in $helpers; do kill -0 "$p" 2>/dev/null && [[ $p != "$new" ]] && left+=" $p"; done
    [[ -z $left ]] && break
    sleep 0.2
  done
  [[ -z $left ]] || fail "left behind:$(for p in $left; do echo -n " $(cat /proc/$p/comm 2>/dev/null)($p)"; done)"
  # The new app quits as every case's app does.
  kill -TERM "$new"
  for i in $(seq 100); do kill -0 "$new" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$new" 2>/dev/null && { kill -KILL "$new"; fail "the new app did not quit"; }
  no_app_warnings
}

case_update_banner_light() { update_banner light; }
case_update_banner_dark() { update_banner dark; }
