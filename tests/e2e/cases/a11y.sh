# What the screen shows and a screen reader reads: the status texts' contrast, HiDPI, translations.
# Sourced by run-case, after lib.sh.

case_translated() {
  # A catalog for the user's language, where the installed tree keeps them.
  bundle_with_setup <<'SH'
#!/bin/bash
echo "env|" >>"$QUILLORY_PROGRESS_FILE"
while :; do sleep 0.2; done
SH
  mkdir -p "$BUNDLE/share/locale/xx/LC_MESSAGES"
  cp "$TEST_LOCALE/xx/LC_MESSAGES/quillory-desk.mo" "$BUNDLE/share/locale/xx/LC_MESSAGES/"
  start_app LOCPATH="$TEST_LOCALE/locales" LC_ALL=en_US.UTF-8 LANGUAGE=xx
  wait_trace "status setup|Xx Quillory xx…|Setting up Quillory on this computer…|cancel|hidden=0"
  # The window's own labels come from the same catalog (run under headless-run --a11y).
  tree_shows 'push-button "Xx Main Menu"'
  focus_app >/dev/null
  key F10
  tree_shows '"Xx Reload"'
}

# The status screen's texts against their background, measured on screen
# (WCAG's 4.5:1 for text of this size), one screenshot per state.
dark_style() {  # the desktop's dark style, read through GSettings like a desktop's
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  printf "[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
}

measure_texts() {  # style, state: screenshot, then every text at 4.5:1 or more
  local style=$1 state=$2 w shot_file=$T/$1-$2.png X Y WIDTH HEIGHT
  w=$(app_window) && [[ -n $w ]] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$w")"
  sleep 1  # the state's first frame
  import -window root "$shot_file" 2>/dev/null || fail "no screenshot"
  [[ -z ${E2E_SHOTS:-} ]] || { mkdir -p "$E2E_SHOTS"; cp "$shot_file" "$E2E_SHOTS/texts-$style-$state.png"; }
  "$(dirname "$0")/text-contrast" "$shot_file" "$X" "$Y" "$WIDTH" "$HEIGHT" >"$T/contrast.txt" ||
    fail "$state: no texts measured"
  sed "s/^/$style $state: /" "$T/contrast.txt"
  awk -v style="$style" -v state="$state" '
    $1 == "title" { title = $2 } $1 == "detail" { detail = $2 }
    $2 < 4.5 { print style " " state ": " $1 " has only " $2 ":1"; bad = 1 }
    $NF != style { print style " " state ": " $1 " is on a " $NF " background"; bad = 1 }
    # Grey text on grey: a coloured one is selected (or tinted by accident).
    $1 ~ /^(title|detail)$/ && substr($5, 6) + 0 > 16 { print style " " state ": " $1 " is " $3; bad = 1 }
    END {
      if (title == "" || detail == "") { print state ": no title or detail"; exit 1 }
      # The secondary colour must still read as secondary; the label colour as the title.
      if (state ~ /^(failed|misplaced)$/) { if (detail < title * 0.9) { print state ": detail dimmer than the title"; bad = 1 } }
      else if (detail > title * 0.8) { print state ": detail not dimmer than the title"; bad = 1 }
      exit bad }' "$T/contrast.txt" || fail "contrast"
}

status_texts() {  # style
  local style=$1 env=()
  [[ $style == light ]] || { dark_style; env=(GSETTINGS_BACKEND=keyfile); }
  bundle_with_setup <<SH
#!/bin/bash
n=\$(( \$(cat "$T/runs" 2>/dev/null || echo 0) + 1 )); echo \$n >"$T/runs"
if [ \$n -eq 1 ]; then
  echo "packages|Adding packages…" >>"\$QUILLORY_PROGRESS_FILE"
  while [ ! -e "$T/go" ]; do sleep 0.1; done
  echo "error|Python couldn't install — see $HOME/quillory-test.log for details." >>"\$QUILLORY_PROGRESS_FILE"
  exit 1
fi
exit 75
SH
  start_app "${env[@]}"
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  measure_texts "$style" setup-progress
  touch "$T/go"
  wait_trace "status failed|Quillory couldn't start|"
  measure_texts "$style" failed
  focus_app >/dev/null
  key Return  # Try Again; another setup is under way
  wait_for "$T/app.log" "|quit|hidden=0"
  measure_texts "$style" waiting
  start_board
  board_shows
  # The board's server stops: the app sees its listener close and reconnects.
  stop_board
  wait_trace "status working|Getting Quillory ready…|Reconnecting to Quillory…||hidden=0"
  measure_texts "$style" working
  stop_app
  [[ $APP_STATUS == 0 ]] || fail "exit status $APP_STATUS"
  if can_mount_read_only; then
    start_app_read_only "${env[@]}"
    wait_trace "status misplaced|"
    measure_texts "$style" misplaced
  else
    note "misplaced not measured: needs root and unshare"
  fi
}

case_status_texts_light() { status_texts light; }

case_status_texts_dark() { status_texts dark; }

tree_has_group() {
  grep -qF -- "panel $1" "$T/tree.txt" || grep -qF -- "grouping $1" "$T/tree.txt" ||
    { cat "$T/tree.txt" >&2; fail "no group $1 in the accessibility tree"; }
}

case_screen_reader() {
  local message="Python couldn't install — see $HOME/quillory-test.log for details."
  bundle_with_setup <<SH
#!/bin/bash
n=\$(( \$(cat "$T/runs" 2>/dev/null || echo 0) + 1 )); echo \$n >"$T/runs"
if [ \$n -eq 1 ]; then
  echo "packages|Adding packages…" >>"\$QUILLORY_PROGRESS_FILE"
  while [ ! -e "$T/go" ]; do sleep 0.1; done
  echo "error|$message" >>"\$QUILLORY_PROGRESS_FILE"
  exit 1
fi
$(board_starter)
exit 0
SH
  start_app
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  tree_shows 'label "Adding packages…"'
  # A named group: "panel" to GTK 4.8's bridge, "grouping" to later ones.
  tree_has_group '"Getting Quillory ready…" rel:labelled-by="Getting Quillory ready…" rel:described-by="Adding packages…"'
  tree_has 'label "Getting Quillory ready…" text="Getting Quillory ready…"'
  tree_has 'push-button "Cancel"'
  grep -qE 'progress-bar "Setup progress" value=0\.(3[5-9]|[4-9])[0-9]*/0/1' "$T/tree.txt" ||
    { cat "$T/tree.txt" >&2; fail "no progress bar at 0.35 or more"; }
  touch "$T/go"
  wait_trace "status failed|Quillory couldn't start|"
  # The button Return presses has the focus and reads out the message (as its
  # description: GTK 4.18 gives a button described by another widget none).
  tree_shows "push-button \"Try Again\" desc=\"$message\" focused"
  tree_has_group "\"Quillory couldn't start\" rel:labelled-by=\"Quillory couldn't start\" rel:described-by=\"$message\""
  tree_has "label \"$message\" text=\"$message\""
  # GTK 4.18 also names a button by its label child.
  grep -qE '^ *push-button "Show Log"( rel:labelled-by="Show Log")?$' "$T/tree.txt" ||
    { cat "$T/tree.txt" >&2; fail "Show Log: not a plain button"; }
  tree_lacks 'progress-bar'
  tree_lacks 'push-button "Cancel"'
  focus_app >/dev/null
  key Return
  board_shows
  # The page is reachable and has the focus; the status screen is gone. GTK 4.8
  # shows the web view as a leaf named by the page; later releases show the
  # page's own tree inside the focused view.
  board_in_tree() {
    grep -qF 'filler "Test board" focused' "$T/tree.txt" ||
      { grep -qE '^ *[a-z-]+ "[^"]*" focused$' "$T/tree.txt" && grep -qF 'document-web "Test board"' "$T/tree.txt"; }
  }
  local i
  for i in $(seq 50); do
    "$(dirname "$0")/a11y-tree" "$APP_PID" >"$T/tree.txt" 2>"$T/tree.err" && board_in_tree && break
    sleep 0.2
  done
  board_in_tree || { cat "$T/tree.txt" "$T/tree.err" >&2; fail "the focused board is not in the accessibility tree"; }
  tree_lacks 'Getting Quillory ready…'
  # Covered again, the page is out of reach.
  stop_pid "$(script_board_pid)"
  focus_app >/dev/null
  key ctrl+r
  wait_trace "status working|Getting Quillory ready…|Reconnecting to Quillory…||hidden=0"
  tree_shows 'label "Reconnecting to Quillory…"'
  tree_lacks '"Test board"'
}

# At scale 2 (GDK_SCALE=2) on a screen of its own, large enough for the window.
case_hidpi() {
  local n=
  Xvfb -displayfd 3 -screen 0 2600x1640x24 -nolisten tcp -nolisten local 3>"$T/display" >/dev/null 2>&1 &
  EXTRA_PIDS+=($!)
  for _ in $(seq 100); do n=$(cat "$T/display"); [[ -n $n ]] && break; sleep 0.05; done
  [[ -n $n ]] || fail "no second X server"
  export DISPLAY=:$n GDK_SCALE=2
  bundle_with_setup <<SH
#!/bin/bash
echo "packages|Adding packages…" >>"\$QUILLORY_PROGRESS_FILE"
while [ ! -e "$T/go" ]; do sleep 0.1; done
$(board_starter)
exit 0
SH
  start_app
  wait_trace "status setup|Getting Quillory ready…|Adding packages…|cancel|hidden=0"
  local w X Y WIDTH HEIGHT box
  w=$(app_window) && [[ -n $w ]] || fail "no window"
  eval "$(xdotool getwindowgeometry --shell "$w")"
  ((WIDTH >= 1800 && HEIGHT >= 1200)) || fail "the window is ${WIDTH}x$HEIGHT pixels: not at scale 2"
  measure_texts light hidpi-setup
  # The icon, 128 px at scale 2, is drawn from the SVG at 256 px, not a 128 px
  # bitmap scaled up: it matches the SVG rendered at that size.
  # Inside the window's frame and below its header bar.
  local inset=60 top=240 rw rh y0
  rsvg-convert -w 256 -h 256 "$BUNDLE/share/icons/hicolor/scalable/apps/com.quillory.Desk.svg" |
    convert - -trim +repage -background "$(pixel $((X + inset)) $((Y + HEIGHT - inset)))" -flatten "$T/icon-ref.png"
  read -r rw rh <<<"$(identify -format '%w %h' "$T/icon-ref.png")"
  # The top of what the upper half shows is the icon's; the icon's own rows
  # from there (the title may come close below it).
  box=$(convert "$T/light-hidpi-setup.png" -crop "$((WIDTH - 2 * inset))x$((HEIGHT / 2))+$((X + inset))+$Y" +repage \
          -chop 0x$top -fuzz 3% -trim -format '%Y' info:)
  y0=$((top + ${box#+}))
  box=$(convert "$T/light-hidpi-setup.png" -crop "$((WIDTH - 2 * inset))x$((rh + 2))+$((X + inset))+$((Y + y0))" +repage \
          -fuzz 3% -trim -format '%w %h %X %Y' info:)
  read -r iw ih ix iy <<<"$box"
  convert "$T/light-hidpi-setup.png" -crop "${iw}x$ih+$((X + inset + ix))+$((Y + y0 + iy))" +repage \
    "$T/icon-shot.png"
  local rmse
  rmse=$(compare -metric RMSE "$T/icon-shot.png" "$T/icon-ref.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  note "icon ${iw}x$ih, RMSE against the SVG at 256 px: $rmse"
  awk -v e="$rmse" 'BEGIN { exit !(e < 0.01) }' || fail "the icon is not the SVG at 256 px (RMSE $rmse, size ${iw}x$ih)"
  shot hidpi-setup 0
  touch "$T/go"
  board_shows
  shot_painted hidpi-board
}
