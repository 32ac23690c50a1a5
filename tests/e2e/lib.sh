# Helpers for the end-to-end cases. Sourced by run-case inside headless-run
# (its own X server, session bus, HOME and XDG folders).
#   E2E_PREFIX   the installed app (cmake --install … --prefix E2E_PREFIX)
#   TEST_BOARD   the quillory-test-board binary
#   E2E_SHOTS    optional: folder for screenshots
set -u

T=$(mktemp -d "${TMPDIR:-/tmp}/quillory-e2e.XXXXXX")
APP_PID=
APP_WARNING_ALLOWED=  # a GTK warning a case lets pass (fixed text)
BOARD_PID=
EXTRA_PIDS=()

# A failure shows the app's log: when LeakSanitizer's own tracer crashed at the
# app's exit (and nothing else was reported), tests/support/once-more finds it
# there and runs the case again.
fail() { echo "FAIL: $*" >&2; dump; exit 1; }
note() { echo "-- $*"; }

dump() {
  echo "---- app log" >&2; cat "$T/app.log" >&2 2>/dev/null
  echo "---- board requests" >&2; cat "$T/requests.log" >&2 2>/dev/null
  echo "---- browser" >&2; cat "$T/browser.log" >&2 2>/dev/null
  [[ ! -e $T/notifications.log ]] || { echo "---- notification service" >&2; cat "$T/notifications.log" >&2; }
  [[ ! -s $T/board.out ]] || { echo "---- test board" >&2; cat "$T/board.out" >&2; }
}

stop_pid() {  # pid: TERM, then KILL after 5 s
  local pid=$1
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  stop_pid "$APP_PID"
  stop_pid "$BOARD_PID"
  for p in "${EXTRA_PIDS[@]}"; do stop_pid "$p"; done
  rm -rf "$T"
  [[ -z ${U:-} ]] || rm -rf "$U"
  release_ports
}
trap cleanup EXIT

# Ports below the kernel's range for outgoing connections, whose local ports
# (the web view's, the setup script's) would take one chosen there after the
# check and before the bind.
EPHEMERAL_LOW=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
((EPHEMERAL_LOW > 12000)) || EPHEMERAL_LOW=32768
# A port is a case's own from its choice to the case's end, through one folder
# of claims that every case of every run here shares: a case that lets its port
# go for a while (a server stopped, then started again) finds it still free.
PORT_CLAIMS=/tmp/quillory-e2e-ports-$(id -u)
claim_port() {  # port: true when this case now holds it
  local claim=$PORT_CLAIMS/$1 owner
  if ! mkdir "$claim" 2>/dev/null; then
    # A claim whose case is gone (killed before its cleanup) is taken over; one
    # without an owner yet is being made.
    owner=$(cat "$claim/owner" 2>/dev/null)
    [[ -n $owner ]] && ! kill -0 "$owner" 2>/dev/null || return 1
    rm -rf "$claim"
    mkdir "$claim" 2>/dev/null || return 1
  fi
  echo $$ >"$claim/owner"
}
release_ports() {
  local claim
  for claim in "$PORT_CLAIMS"/*; do
    [[ $(cat "$claim/owner" 2>/dev/null) != "$$" ]] || rm -rf "$claim"
  done
}
free_port() {  # a port nobody listens on, and no other case holds
  local p
  mkdir -p -m 700 "$PORT_CLAIMS"
  for _ in $(seq 200); do
    p=$((10000 + RANDOM % (EPHEMERAL_LOW - 10000)))
    claim_port "$p" || continue
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
    rm -rf "${PORT_CLAIMS:?}/$p"
  done
  fail "no free port"
}

PORT=$(free_port)
OTHER_PORT=$(free_port)
VERSION=$(tr -d '[:space:]' <"$E2E_PREFIX/share/quillory-desk/app/VERSION")
: >"$T/requests.log"
: >"$T/browser.log"

# A fake default browser, mail client and custom-scheme handler: each URL it
# is given becomes a line of browser.log.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$HOME/Downloads"
cat >"$T/fake-browser" <<SH
#!/bin/sh
printf '%s\n' "\$1" >>"$T/browser.log"
SH
chmod +x "$T/fake-browser"
cat >"$XDG_DATA_HOME/applications/fake-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake Browser
Exec=$T/fake-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/x-quillory-test;inode/directory;
DESKTOP
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=fake-browser.desktop
x-scheme-handler/https=fake-browser.desktop
x-scheme-handler/mailto=fake-browser.desktop
x-scheme-handler/x-quillory-test=fake-browser.desktop
inode/directory=fake-browser.desktop
LIST
echo "XDG_DOWNLOAD_DIR=\"\$HOME/Downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

# The installed bundle, as installed; bundle_with_setup makes a copy whose
# setup script is the test's own.
BUNDLE=$E2E_PREFIX
bundle_with_setup() {  # script text on stdin
  local b=$T/bundle
  mkdir -p "$b/bin" "$b/share" "$b/libexec/quillory-desk" "$b/lib"
  cp "$E2E_PREFIX/bin/quillory-desk" "$b/bin/"
  cp "$E2E_PREFIX/libexec/quillory-desk/quillory-desk-gui.so" "$b/libexec/quillory-desk/"
  # The web process extension too: without it the app would run without its
  # frame rules.
  cp -r "$E2E_PREFIX/lib/quillory-desk" "$b/lib/"
  cp -r "$E2E_PREFIX/share/quillory-desk" "$E2E_PREFIX/share/icons" "$b/share/" 2>/dev/null
  cat >"$b/share/quillory-desk/setup.sh"
  BUNDLE=$b
}

start_board() {  # extra arguments for the test board
  local attempt
  for attempt in 1 2 3 4 5; do
    "$TEST_BOARD" --port "$PORT" --other-port "$OTHER_PORT" --log "$T/requests.log" "$@" >"$T/board.out" 2>&1 &
    BOARD_PID=$!
    # Ready when it says so; a loaded machine (or a sanitizer build) can take
    # seconds, so wait for that or for its end, not for a fixed time.
    for _ in $(seq 1200); do
      grep -q listening "$T/board.out" 2>/dev/null && return
      kill -0 "$BOARD_PID" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$BOARD_PID" 2>/dev/null && fail "the test board did not start within 60 s"
    wait "$BOARD_PID" 2>/dev/null || true
    # A test running beside this one may have taken a free port since it was
    # chosen; before the app knows the port, choose again.
    if [[ -z ${APP_PID:-} ]] && grep -q "Address already in use" "$T/board.out"; then
      PORT=$(free_port)
      OTHER_PORT=$(free_port)
      continue
    fi
    break
  done
  fail "the test board did not start: $(cat "$T/board.out")"
}

stop_board() { stop_pid "$BOARD_PID"; BOARD_PID=; }

# A Wayland session (headless-run --wayland): Weston shown in Xvfb, so the
# screen and the keyboard are reached the same way.
WAYLAND=0
[[ ${GDK_BACKEND:-} == wayland && -n ${WAYLAND_DISPLAY:-} ]] && WAYLAND=1
if ((WAYLAND)); then
  # GL, as a Wayland desktop with a GPU draws: named, since without a GPU the
  # app itself would ask for cairo.
  export GSK_RENDERER=opengl
else
  # GTK's GL renderer on Xvfb is software GL: its first frame can hold the main
  # loop for seconds on a busy machine, past the health probe's 3 s limit.
  export GSK_RENDERER=cairo
fi
# The test bus has no dconf service: GTK's file chooser would warn on every
# settings write.
export GSETTINGS_BACKEND=memory

start_app() {  # extra environment assignments
  : >"$T/app.log"
  # Other sites (outside.test) come from the test board's other port, by the
  # proxy the app honours for every host but this computer's.
  env QUILLORY_DESK_TRACE=1 QUILLORY_SHELL_PORT="$PORT" http_proxy="http://127.0.0.1:$OTHER_PORT" \
    no_proxy=127.0.0.1,localhost,::1 "$@" "$BUNDLE/bin/quillory-desk" >>"$T/app.log" 2>&1 &
  APP_PID=$!
}

# Quits the app with SIGTERM; its status goes to APP_STATUS.
stop_app() {
  kill -TERM "$APP_PID"
  local i
  for i in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  wait "$APP_PID"; APP_STATUS=$?
  APP_PID=
  no_app_warnings ${APP_WARNING_ALLOWED:+"$APP_WARNING_ALLOWED"}
}

# The app itself prints no GLib/GTK warning or critical (its web process,
# "process:N" inside WebKit's sandbox, is WebKit's own).
no_app_warnings() {  # [a fixed text to let pass]
  local found
  found=$(grep -E "^\(quillory-desk:[0-9]+\): .*-(WARNING|CRITICAL) \*\*" "$T/app.log")
  [[ -z ${1:-} || -z $found ]] || found=$(grep -vF -- "$1" <<<"$found")
  [[ -z $found ]] || fail "the app printed warnings"
}

# GTK leaks a little (a popup's, a dialog's) from frames the fast unwinder
# cannot see past, so only a full stack matches lsan.supp. With no-leak-check,
# the app is not leak-checked at all (the rest of ASan still runs).
full_stacks() {  # [no-leak-check]
  local opt=fast_unwind_on_malloc=0
  [[ ${1:-} != no-leak-check ]] || opt=detect_leaks=0
  echo "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}$opt"
}

# One case's own leak suppressions, on top of the suite's: LeakSanitizer reads
# one file only, so the two are joined in the case's folder. Nothing in a
# build without the sanitizers.
also_suppress() {  # lines for the suppression file
  local from=${LSAN_OPTIONS#*suppressions=}
  [[ -n ${LSAN_OPTIONS:-} && $from != "$LSAN_OPTIONS" ]] || { echo "LSAN_OPTIONS=${LSAN_OPTIONS:-}"; return; }
  from=${from%%:*}
  { cat "$from"; printf '%s\n' "$@"; } >"$T/lsan.supp"
  echo "LSAN_OPTIONS=${LSAN_OPTIONS/"$from"/"$T/lsan.supp"}"
}

seen_within() {  # file, fixed text, seconds: a status, no failure
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
wait_for() {  # file, fixed text, seconds (default 60)
  seen_within "$1" "$2" "${3:-60}" || fail "waited ${3:-60}s for \"$2\" in $(basename "$1")"
}
# Does an action again until its effect shows, so an action that did land is
# never doubled, and one that was lost (a click or key under a loaded headless
# Weston, or sent before a dialog had the keyboard) is.
repeat_until() {  # "action and arguments", file, fixed text, seconds a try, tries
  local try
  for ((try = 1; try <= $5; try++)); do
    $1
    seen_within "$2" "$3" "$4" && return 0
    ((try == $5)) || note "$1 ($try) left no \"$3\" in $(basename "$2"); again"
  done
  fail "$5 times $1 left no \"$3\" in $(basename "$2")"
}
wait_trace() { wait_for "$T/app.log" "quillory-trace: $1" "${2:-60}"; }
wait_request() { wait_for "$T/requests.log" "$1" "${2:-60}"; }
# Wayland: the Nth dialog of the run has the keyboard (keys sent before are lost,
# and a loaded headless Weston hands it over late). X11 has no window manager
# here to activate it: there the keys go to the window they are sent to.
wait_dialog_focus() {  # N
  ((WAYLAND)) || return 0
  local i
  for ((i = 0; i < 600; i++)); do
    awk -v n="$1" '/quillory-trace: dialog /{d++} d>=n && /quillory-trace: focus dialog/{found=1} END{exit !found}' \
      "$T/app.log" && return 0
    sleep 0.1
  done
  fail "dialog $1 never had the keyboard"
}

# A key for a dialog, pressed again until the page reports the answer: under a
# loaded headless Weston a dialog can be on screen before it has the keyboard,
# and the key is then lost. A repeat after the answer goes to the page, which
# ignores it.
answer_with() {  # key, request
  repeat_until "key $1" "$T/requests.log" "$2" 5 12
}
board_shows() { wait_trace "status working|Getting Quillory ready…|Opening your board…||hidden=1" "${1:-60}"; }

# Wayland: how many windows Weston shows (its scene graph); only the app has
# windows in this session.
app_windows() { timeout 5 weston-debug scene-graph 2>/dev/null | grep -c "role xdg_toplevel"; }
wait_windows() {  # count, seconds (default 30): on X11 there is nothing to wait for
  ((WAYLAND)) || return 0
  local i
  for ((i = 0; i < ${2:-30} * 4; i++)); do
    (($(app_windows) >= $1)) && return 0
    sleep 0.25
  done
  fail "waited for $1 windows of the app"
}

# The main window, focused, for keys.
focus_app() {
  local w
  if ((WAYLAND)); then
    # Keys go to Weston's window; Weston hands them to the app's active window.
    wait_windows 1 >/dev/null
    w=$(xdotool search --onlyvisible --class '^Weston Compositor$' | head -1)
    [[ -n $w ]] || fail "no Weston window"
    # Taking the X focus makes X send Weston a focus-out, then a focus-in;
    # Weston at times acts on the first alone and keeps the keyboard from the
    # app for good. Under Xvfb's pointer-root focus the keys already reach the
    # window under the pointer: then only the pointer is put inside it.
    local focus
    focus=$(xdotool getwindowfocus 2>&1 || true)
    if [[ $focus == *"window of 1."* ]]; then
      pointer_aside
    elif [[ $focus != "$w" ]]; then
      xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
      # Weston passes the keyboard on to the app's surface a moment later.
      sleep 0.5
    fi
    echo "$w"
    return
  fi
  w=$(app_window) && [[ -n $w ]] || fail "no window"
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  echo "$w"
}
# X11: the app's window. A search gives up at a window destroyed while it
# looks (the web view's own, when its page process ends): it is asked again.
app_window() {
  local i w=
  for ((i = 0; i < 10; i++)); do
    w=$(xdotool search --sync --onlyvisible --name '^Quillory Desk$' 2>/dev/null | head -1)
    [[ -n $w ]] && break
    sleep 0.2
  done
  [[ -n $w ]] || fail "no window"
  echo "$w"
}
key() {
  if ((WAYLAND)); then
    # Weston's X11 backend learns of a modifier from a separate state event
    # that can come after the key: hold the modifiers down first.
    local k mods
    for k in "$@"; do
      mods=${k%+*}
      if [[ $mods == "$k" ]]; then
        xdotool key --clearmodifiers "$k"
      else
        xdotool keydown ${mods//+/ }
        sleep 0.2
        xdotool key "${k##*+}"
        xdotool keyup ${mods//+/ }
      fi
    done
    sleep 0.3
    return
  fi
  xdotool key --clearmodifiers "$@"; sleep 0.3
}

# The pointer. On X11, xdotool. In the Wayland session it is moved and clicked
# inside Weston (headless-run's input module): the X pointer's motion does not
# always reach Weston's window, and then every click lands at 0,0.
WESTON_INPUT_SEQ=0
weston_input() {  # command…: made by the compositor; returns once it was
  local seq=$((++WESTON_INPUT_SEQ)) i
  [[ -p ${QUILLORY_WESTON_INPUT:-} ]] || fail "no Weston input module in this session"
  echo "$seq $*" >"$QUILLORY_WESTON_INPUT"
  for ((i = 0; i < 200; i++)); do
    if grep -q "^$seq " "$QUILLORY_WESTON_INPUT.log" 2>/dev/null; then
      grep -q "^$seq done" "$QUILLORY_WESTON_INPUT.log" || fail "Weston input: $(grep "^$seq " "$QUILLORY_WESTON_INPUT.log")"
      return 0
    fi
    sleep 0.05
  done
  fail "Weston did not take the input \"$*\""
}
pointer_move() {  # x y
  if ((WAYLAND)); then weston_input move "$1" "$2"; return; fi
  # A move to where the pointer already is makes no motion, which --sync
  # would wait 15 s for; so the pointer passes by a point beside it first.
  xdotool mousemove --sync $(($1 + 7)) $(($2 + 7)) mousemove --sync "$1" "$2"
}
click() {  # X button number (1 left, 3 right, 8 back, 9 forward), where the pointer is
  if ((WAYLAND)); then weston_input button "$1" press; weston_input button "$1" release; return; fi
  xdotool click "$1"
}
# Puts the pointer in the middle of window $1.
pointer_to_center() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  pointer_move $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}
# Weston draws the pointer into its screen: keep it off the window.
pointer_aside() { ((!WAYLAND)) || pointer_move 1279 799; }

shot() {  # name: the screen as the user sees it
  [[ -n ${E2E_SHOTS:-} ]] || return 0
  mkdir -p "$E2E_SHOTS"
  pointer_aside
  sleep "${2:-0.5}"
  import -window root "$E2E_SHOTS/$1.png" 2>/dev/null || note "no screenshot $1"
}

# The board's own pages: wait until the web view has painted something more
# than a plain background (up to 20 s on a busy machine), then take the shot.
shot_painted() {
  [[ -n ${E2E_SHOTS:-} ]] || return 0
  mkdir -p "$E2E_SHOTS"
  pointer_aside
  local i colors
  for i in $(seq 40); do
    import -window root "$T/probe.png" 2>/dev/null
    colors=$(convert "$T/probe.png" -crop 1100x500+60+150 -format %k info: 2>/dev/null || echo 0)
    ((colors > 20)) && break
    sleep 0.5
  done
  sleep 0.5
  import -window root "$E2E_SHOTS/$1.png" 2>/dev/null || note "no screenshot $1"
}

pixel() {  # x y: the screen's colour there, as #RRGGBB
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1
}

expect_no_line() {  # file, fixed text
  ! grep -qF -- "$2" "$1" || fail "unexpected \"$2\" in $(basename "$1")"
}

handed_over_once() {  # url: the browser got it exactly once
  local n
  n=$(grep -cxF -- "$1" "$T/browser.log")
  [[ $n == 1 ]] || fail "$1 reached the browser $n times"
}

# Waits like wait_trace, and fails at once when the app is gone (an abort
# does not wait for the time limit).
wait_trace_alive() {  # fixed text, seconds (default 60)
  local i
  for ((i = 0; i < ${2:-60} * 10; i++)); do
    grep -qF -- "quillory-trace: $1" "$T/app.log" 2>/dev/null && return 0
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      wait "$APP_PID"
      local status=$?
      APP_PID=
      fail "the app ended (status $status) before \"$1\""
    fi
    sleep 0.1
  done
  fail "waited ${2:-60}s for \"$1\" in app.log"
}

# The app as an ordinary user (nobody) in a chroot of the whole tree: the
# kernel refuses user namespaces to a chrooted process. Needs root to set up.
# The user gets a HOME, XDG folders, a session bus and the X server's cookie of
# its own, all in U (world-readable, as the paths must be reachable for it).
USER_ID=65534
U=
can_chroot_as_user() {
  [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null && unshare --mount true 2>/dev/null
}
user_session() {
  U=$(mktemp -d /tmp/quillory-e2e-user.XXXXXX)
  chmod 755 "$U"
  mkdir -p "$U/home/.local/share/applications" "$U/home/.config" "$U/home/.cache" "$U/home/.local/state" \
    "$U/tmp" "$U/services" "$U/bus" "$U/root"
  mkdir -m 700 "$U/runtime"
  sed -e "s|<listen>.*</listen>|<listen>unix:dir=$U/bus</listen>|" \
      -e "s|<servicedir>.*</servicedir>|<servicedir>$U/services</servicedir>|" >"$U/session.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>LISTEN</listen>
  <auth>EXTERNAL</auth>
  <servicedir>SERVICES</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  printf '#!/bin/sh\nexec dbus-daemon --syslog-only "$@" 2>/dev/null\n' >"$U/quiet-dbus-daemon"
  chmod 755 "$U/quiet-dbus-daemon"
  # Its own copy of the X server's cookie.
  xauth extract - "$DISPLAY" 2>/dev/null | xauth -q -f "$U/home/.Xauthority" merge - 2>/dev/null ||
    fail "no X cookie for the user"
  # A folder handler (Show Log's fallback) that records what it is given.
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s/browser.log"\n' "$U" >"$U/fake-browser"
  chmod 755 "$U/fake-browser"
  printf '[Desktop Entry]\nType=Application\nName=Fake Files\nExec=%s/fake-browser %%u\nMimeType=inode/directory;\n' \
    "$U" >"$U/home/.local/share/applications/fake-files.desktop"
  printf '[Default Applications]\ninode/directory=fake-files.desktop\n' >"$U/home/.config/mimeapps.list"
  : >"$U/browser.log"
  chown -R "$USER_ID:$USER_ID" "$U/home" "$U/runtime" "$U/tmp" "$U/bus" "$U/browser.log"
  # The bundle as the user can reach it: a checkout in a private folder (root's
  # 0700 home) is not, whatever the umask it was built with.
  cp -r "$BUNDLE" "$U/bundle"
  chmod -R u=rwX,go=rX "$U/bundle"
  BUNDLE=$U/bundle
}
start_app_as_user_in_chroot() {  # extra environment assignments
  : >"$T/app.log"
  local env=(PATH="$PATH" LANG="${LANG:-C.UTF-8}" HOME="$U/home" XDG_DATA_HOME="$U/home/.local/share"
    XDG_CONFIG_HOME="$U/home/.config" XDG_CACHE_HOME="$U/home/.cache" XDG_STATE_HOME="$U/home/.local/state"
    XDG_RUNTIME_DIR="$U/runtime" TMPDIR="$U/tmp" DISPLAY="$DISPLAY" XAUTHORITY="$U/home/.Xauthority"
    GTK_A11Y=none NO_AT_BRIDGE=1 GSK_RENDERER="$GSK_RENDERER" GSETTINGS_BACKEND=memory
    QUILLORY_DESK_TRACE=1 QUILLORY_SHELL_PORT="$PORT" "$@")
  # A sanitizer build's options (the leak suppressions) reach the app too, with
  # a copy of the suppressions the user can read wherever the checkout is.
  local v value supp
  for v in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    value=${!v:-}
    [[ -n $value ]] || continue
    if [[ $value == *suppressions=* ]]; then
      supp=${value#*suppressions=}
      supp=${supp%%:*}
      install -m 644 "$supp" "$U/$v.supp"
      value=${value/"suppressions=$supp"/"suppressions=$U/$v.supp"}
    fi
    env+=("$v=$value")
  done
  # The chroot is entered the usual way: the whole tree bound onto a folder, in
  # a mount namespace of its own, so every path is the same inside.
  unshare --mount sh -c 'mount --rbind / "$0" && exec chroot "$0" "$@"' "$U/root" \
    setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups env -i "${env[@]}" \
    dbus-run-session --config-file="$U/session.conf" --dbus-daemon="$U/quiet-dbus-daemon" -- \
    sh -c 'echo $$ >"$0/app.pid" && exec "$1"' "$U/runtime" "$BUNDLE/bin/quillory-desk" >>"$T/app.log" 2>&1 &
  APP_PID=$!
}
# Quits the user's app with SIGTERM; its status (through dbus-run-session) goes to APP_STATUS.
stop_user_app() {
  kill -TERM "$(cat "$U/runtime/app.pid")"
  local i
  for i in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  wait "$APP_PID"; APP_STATUS=$?
  APP_PID=
  no_app_warnings ${APP_WARNING_ALLOWED:+"$APP_WARNING_ALLOWED"}
}

# ---- used by the cases of several features ----

# A setup script that starts the test board, detached like a real server,
# and tells the test its pid so the test can stop it.
board_starter() {
  cat <<SH
setsid "$TEST_BOARD" --port "$PORT" --other-port "$OTHER_PORT" --log "$T/requests.log" >"$T/board.out" 2>&1 </dev/null &
echo \$! >"$T/script-board.pid"
for i in \$(seq 1200); do grep -q listening "$T/board.out" 2>/dev/null && break; kill -0 \$! 2>/dev/null || break; sleep 0.05; done
SH
}

script_board_pid() { cat "$T/script-board.pid" 2>/dev/null; }

wait_count() {  # fixed text, how many lines, seconds
  local i
  for ((i = 0; i < ${3:-60} * 10; i++)); do
    (($(grep -cF -- "$1" "$T/app.log") >= $2)) && return 0
    sleep 0.1
  done
  fail "waited for $2 lines of \"$1\""
}

click_center() {
  pointer_to_center "$(focus_app)"
  click 1
}

# A click at the middle, made again until TEXT is in FILE: under a loaded
# headless Weston the first click on a window just shown is at times lost.
# Each try waits long enough that a click that did land is never doubled.
click_center_until() {  # file, fixed text, seconds a try (default 15)
  repeat_until click_center "$1" "$2" "${3:-15}" 4
}

# A menu command, the way the menu bar sends it: an action of the application.
menu() {
  gdbus call --session --dest com.quillory.Desk --object-path /com/quillory/Desk \
    --method org.gtk.Actions.Activate "$1" '[]' '{}' >/dev/null || fail "no action $1"
  sleep 0.3
}

# The bundle on a read-only mount: needs root and a mount namespace of its own.
can_mount_read_only() { [[ $(id -u) == 0 ]] && unshare --mount true 2>/dev/null; }

start_app_read_only() {  # extra environment assignments
  : >"$T/app.log"
  unshare --mount bash -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec env "${@:1}"' \
    "$BUNDLE" QUILLORY_DESK_TRACE=1 QUILLORY_SHELL_PORT="$PORT" "$@" "$BUNDLE/bin/quillory-desk" >>"$T/app.log" 2>&1 &
  APP_PID=$!
}

# The status screen and the board through the accessibility bus, as a screen
# reader finds them (run under headless-run --a11y).
tree_shows() {  # fixed text: wait until the app's tree has a line with it (kept in $T/tree.txt)
  local i
  for i in $(seq 50); do
    "$(dirname "$0")/a11y-tree" "$APP_PID" >"$T/tree.txt" 2>"$T/tree.err" && grep -qF -- "$1" "$T/tree.txt" && return 0
    sleep 0.2
  done
  cat "$T/tree.txt" "$T/tree.err" >&2
  fail "no \"$1\" in the accessibility tree"
}

tree_has() { grep -qF -- "$1" "$T/tree.txt" || { cat "$T/tree.txt" >&2; fail "no \"$1\" in the accessibility tree"; }; }

tree_lacks() { ! grep -qF -- "$1" "$T/tree.txt" || { cat "$T/tree.txt" >&2; fail "\"$1\" in the accessibility tree"; }; }

press() {  # press|release: the left button
  if ((WAYLAND)); then weston_input button 1 "$1"; elif [[ $1 == press ]]; then xdotool mousedown 1; else xdotool mouseup 1; fi
}

descendants() {  # pid: every process below it
  local child
  for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done
}
