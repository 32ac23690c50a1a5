#!/usr/bin/env bash
# Quillory Desk setup: installs the board that ships with the app into the
# user's data folder and starts its server on the loopback addresses (127.0.0.1
# and ::1, so that no other program can answer there), detached, so that it
# outlives the app.
#
# The app runs it as `/bin/bash setup.sh` with
#   QUILLORY_LAUNCHER_MODE  "serve" (the default); "stop" stops the server this
#                           script started (the app's Stop Board and Restart
#                           Board, scripts/run, tests; the board folder's
#                           stop-board.sh does the same); "repair" stops it,
#                           installs the board again (its data stays) and serves
#   QUILLORY_PROGRESS_FILE  where "step|text" progress lines are appended
# The modes it knows beyond "serve", for the app to read without running it:
# quillory-launcher-modes: serve stop repair
# Exit status: 0 once the board answers /api/health, 75 when another setup is
# running, anything else on failure after an "error|… see <log> for details."
# line. Everything is logged to <data folder>/logs/first_run.log, and written to
# stdout too (the app shows it and keeps it in setup-output.log).
#
# Only bash, coreutils, util-linux (flock, setsid) and curl; nothing is downloaded.
set -u
shopt -s extglob

readonly BOARD_NAME=quillory-board-demo
readonly DEFAULT_PORT=5055
readonly HEALTH_WAIT_SECONDS=30   # for the new server to answer
readonly STOP_WAIT_SECONDS=5      # for an old server to exit before SIGKILL

exec 3>&2  # the caller's stderr: the last resort when no log can be written

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd -P) || { echo "quillory setup: cannot find its own folder" >&3; exit 1; }
bundle_board="$here/../../libexec/quillory-desk/$BOARD_NAME"
bundle_version_file="$here/app/VERSION"
stop_script="$here/stop-board.sh"
# is_our_server and stop_our_server: shared with the stop command that setup
# leaves beside the board.
# shellcheck source=stop-board.sh
source "$stop_script" || { echo "quillory setup: cannot read $stop_script" >&3; exit 1; }

progress_file=${QUILLORY_PROGRESS_FILE:-}
mode=${QUILLORY_LAUNCHER_MODE:-serve}
step=none          # the last step reported
log_file=
work_dir=          # this run's scratch folder
helper_pid=        # a probe running in the background, stopped on SIGTERM
server_started=0
tee_pid=           # copies our output into the log

# ---- helpers ------------------------------------------------------------------

log() { printf '%(%Y-%m-%d %H:%M:%S)T [%s] %s\n' -1 "$step" "$*"; }

report() {  # step, text
  step=$1
  log "progress: $1|$2"
  if [[ -n $progress_file ]]; then
    printf '%s|%s\n' "$1" "$2" >>"$progress_file" 2>/dev/null || log "cannot write the progress file $progress_file"
  else
    printf '%s\n' "$2" >&3  # run by hand: tell the person at the terminal
  fi
}

# The user's home as the app sees it (the password database, not $HOME): the
# app expands a leading "~/" in an error message with this folder.
account_home=$(getent passwd "$(id -u)" 2>/dev/null | cut -d: -f6)
[[ -n $account_home ]] || account_home=${HOME:-}

expand_tilde() {
  case $1 in
    "~") printf '%s' "$account_home" ;;
    "~/"*) printf '%s/%s' "${account_home%/}" "${1#"~/"}" ;;
    *) printf '%s' "$1" ;;
  esac
}

# "~/…" below the home folder, so the app's Show Log finds the file.
shown_path() {
  local home=${account_home%/}
  if [[ -n $home && $1 == "$home"/* ]]; then printf '~/%s' "${1#"$home"/}"; else printf '%s' "$1"; fi
}

# Never name another path before the log in a failure message: the app takes
# the first path it sees there as the log.
fail() {  # message [status]
  local message=$1 status=${2:-1}
  log "FAILED: $message"
  if [[ -n $log_file ]]; then
    report error "$message — see $(shown_path "$log_file") for details."
  else
    report error "$message"
    echo "quillory setup: $message (no log could be written anywhere)" >&3
  fi
  exit "$status"
}

# Running and not a zombie (a dead child stays one until waited for).
alive() {
  local stat
  stat=$(<"/proc/$1/stat") 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

pause() {  # seconds; interruptible by SIGTERM
  sleep "$1" &
  helper_pid=$!
  wait "$helper_pid" 2>/dev/null
  helper_pid=
}

# Sets probe_state (free | board | other) and probe_version from GET /api/health.
probe() {
  local code rc body
  probe_state=other probe_version=
  rm -f -- "$work_dir/body" "$work_dir/code"
  curl --silent --noproxy '*' --max-time 3 --max-filesize 65536 -H 'Accept: application/json' \
    -o "$work_dir/body" -w '%{http_code}' "http://127.0.0.1:$port/api/health" >"$work_dir/code" 2>/dev/null &
  helper_pid=$!
  wait "$helper_pid"
  rc=$?
  helper_pid=
  if ((rc == 7)); then probe_state=free; return; fi
  code=$(<"$work_dir/code") 2>/dev/null
  body=$(head -c 65536 -- "$work_dir/body" 2>/dev/null)
  if ((rc == 0)) && [[ $code == 200 && $body =~ \"version\"[[:space:]]*:[[:space:]]*\"([^\"\\]*)\" ]]; then
    probe_state=board probe_version=${BASH_REMATCH[1]}
  else
    log "port $port answers but not as a board (curl status $rc, HTTP ${code:-none}): $(printf %s "${body:0:200}" | tr -s "\r\n\t" "   ")"
  fi
}

# Dotted whole numbers; letters dropped, missing parts 0 (the app's rule).
version_newer() {  # first second
  local -a a b
  local i n x y
  IFS=. read -r -a a <<<"${1//[[:space:]]/}"
  IFS=. read -r -a b <<<"${2//[[:space:]]/}"
  local -a na=() nb=()
  for x in "${a[@]}"; do [[ -n $x ]] && na+=("$x"); done
  for x in "${b[@]}"; do [[ -n $x ]] && nb+=("$x"); done
  n=$(( ${#na[@]} > ${#nb[@]} ? ${#na[@]} : ${#nb[@]} ))
  for ((i = 0; i < n; i++)); do
    x=${na[i]:-0} y=${nb[i]:-0}
    x=${x//[^0-9]/} y=${y//[^0-9]/}
    x=${x##+(0)} y=${y##+(0)}
    ((${#x} <= 18)) || x=0
    ((${#y} <= 18)) || y=0
    x=${x:-0} y=${y:-0}
    ((10#$x > 10#$y)) && return 0
    ((10#$x < 10#$y)) && return 1
  done
  return 1
}

# QUILLORY_SHELL_PORT as the app reads it: digits (one optional sign),
# 1024-65535, else 5055.
board_port() {
  local v=${QUILLORY_SHELL_PORT:-}
  [[ -z $v ]] && { echo "$DEFAULT_PORT"; return; }
  if [[ $v =~ ^[+]?[0-9]+$ ]]; then
    v=${v#+}
    v=${v##+(0)}
    if [[ -n $v && ${#v} -le 5 ]] && ((10#$v >= 1024 && 10#$v <= 65535)); then
      echo "$((10#$v))"
      return
    fi
  fi
  log "QUILLORY_SHELL_PORT=\"$QUILLORY_SHELL_PORT\" is not a port from 1024 to 65535; using $DEFAULT_PORT" >&2
  echo "$DEFAULT_PORT"
}

on_signal() {  # signal name, exit status
  trap - TERM INT HUP
  [[ -n $helper_pid ]] && kill -TERM "$helper_pid" 2>/dev/null
  if ((server_started)); then
    log "stopped by SIG$1; the board server it started keeps running"
  else
    log "stopped by SIG$1 before starting a server"
  fi
  if [[ -n $log_file ]]; then
    report error "Setup was stopped before it finished — see $(shown_path "$log_file") for details."
  else
    report error "Setup was stopped before it finished."
  fi
  exit "$2"
}

on_exit() {
  [[ -n $helper_pid ]] && kill -TERM "$helper_pid" 2>/dev/null
  [[ -n ${board_dir:-} ]] && rm -f -- "$board_dir"/*.partial 2>/dev/null
  [[ -n $work_dir ]] && rm -rf -- "$work_dir"
  if [[ -n $tee_pid ]]; then
    # The log is whole when we end: tee has written our last lines. Nothing
    # else holds its pipe by now (the helper was just stopped; the server's
    # output goes to its own log).
    exec >&- 2>&-
    wait "$tee_pid" 2>/dev/null
  fi
}

# ---- the data folder and the log ----------------------------------------------------

if [[ -n ${QUILLORY_DATA_HOME:-} ]]; then
  data=$(expand_tilde "$QUILLORY_DATA_HOME")
else
  data_root=${XDG_DATA_HOME:-}
  [[ -n $data_root ]] || data_root="${HOME:-$account_home}/.local/share"
  data="$data_root/quillory-desk"
fi
[[ $data == /* ]] || data="$PWD/$data"  # relative, like the app: from the working folder
data=${data%%+(/)}
[[ -n $data ]] || data=/
logs_dir="$data/logs"
board_dir="$data/board"
installed_board="$board_dir/$BOARD_NAME"
marker="$board_dir/VERSION"
pid_file="$board_dir/server.pid"
server_log="$logs_dir/server.log"

# A log is one a line can be written to: on a full disk the file can be made
# but stays empty, and a message must never name an empty log.
log_takes_lines() { { printf '%(%Y-%m-%d %H:%M:%S)T [none] log opened\n' -1 >>"$1"; } 2>/dev/null; }
data_writable=0
if mkdir -p -- "$logs_dir" 2>/dev/null && log_takes_lines "$logs_dir/first_run.log"; then
  log_file="$logs_dir/first_run.log"
  data_writable=1
else
  # A folder of our own in /tmp (a place the app's Show Log recognises).
  for base in /tmp "${TMPDIR:-/tmp}"; do
    dir="$base/quillory-setup-$(id -u)"
    mkdir -m 700 -- "$dir" 2>/dev/null
    if [[ -d $dir && ! -L $dir && -O $dir ]] && log_takes_lines "$dir/first_run.log"; then
      log_file="$dir/first_run.log"
      break
    fi
  done
fi
if [[ -n $log_file ]]; then
  # Into the log and to our stdout (the app reads it). tee ignores the stop
  # signals our group gets, so that the handler's last lines reach the log, and
  # goes on writing the log when nobody reads its stdout any more.
  exec > >(trap '' TERM INT HUP; exec tee -p -a -- "$log_file") 2>&1
  tee_pid=$!
else
  exec >&3 2>&3
fi

trap on_exit EXIT
trap 'on_signal TERM 143' TERM
trap 'on_signal INT 130' INT
trap 'on_signal HUP 129' HUP

log "=== Quillory setup (pid $$, mode $mode) ==="
log "data folder: $data"

if ((!data_writable)); then
  log "cannot create or write $logs_dir"
  fail "Quillory can't save its files because its folder is missing or read-only"
fi

for tool in curl flock setsid nohup cmp realpath; do
  command -v "$tool" >/dev/null || fail "Quillory needs the \"$tool\" program, which isn't installed"
done

# One setup at a time. No progress line before the lock: a quiet run from the
# app turns visible at its first line.
if ! { exec 9>>"$data/setup.lock"; } 2>/dev/null; then
  log "cannot open $data/setup.lock"
  fail "Quillory can't save its files because its folder is missing or read-only"
fi
if ! flock -n 9; then
  log "another setup is running (it holds $data/setup.lock); exiting 75"
  exit 75
fi

# Scratch space in the data folder; leftovers of a killed run go now that we hold the lock.
rm -rf -- "$data"/.setup-run.*
work_dir=$(mktemp -d "$data/.setup-run.XXXXXX") || fail "Quillory can't save its files because its folder is missing or read-only"
port=$(board_port)
log "port: $port"
port_taken="Port $port is already used by another program, so Quillory's board can't start there. Close that program, or choose another port with QUILLORY_SHELL_PORT"

case $mode in
  serve) ;;
  stop)
    # Done when none of ours runs, also when none did; the port's other programs are never ours to stop.
    stop_our_server
    (($? == 1)) && fail "Quillory couldn't stop its board. Restart the computer, then try again"
    exit 0
    ;;
  repair)
    # What the board keeps of the user's lives outside the board folder's program and marker.
    log "repair: the board is stopped and installed again; its data stays"
    stop_our_server
    (($? == 1)) && fail "Quillory couldn't stop its board to repair it. Restart the computer, then try again"
    rm -f -- "$marker" "$installed_board" "$board_dir/stop-board.sh"
    ;;
  *)
    log "unknown QUILLORY_LAUNCHER_MODE \"$mode\""
    fail "This copy of Quillory Desk asked its setup for something it can't do. Please install Quillory Desk again"
    ;;
esac

# ---- serve --------------------------------------------------------------------

report start "Starting up…"

report env "Getting your Quillory folder ready…"
bundled_version=
[[ -r $bundle_version_file ]] && bundled_version=$(tr -d '[:space:]' <"$bundle_version_file")
if [[ ! -x $bundle_board || -z $bundled_version ]]; then
  log "missing from the bundle: $bundle_board or $bundle_version_file"
  fail "Part of Quillory Desk is missing. Please install it again"
fi
log "bundled board version: $bundled_version"
rm -f -- "$board_dir"/*.partial  # left by an interrupted install

replace=0
probe
case $probe_state in
  board)
    if version_newer "$bundled_version" "$probe_version"; then
      log "board $probe_version is running; replacing it with $bundled_version"
      replace=1
    else
      log "board $probe_version already answers on port $port; nothing to do"
      report server "Quillory is already running."
      report done "Opening your board…"
      exit 0
    fi
    ;;
  other)
    fail "$port_taken"
    ;;
  free) log "nothing answers on port $port" ;;
esac

report packages "Adding the pieces Quillory needs…"
mkdir -p -- "$board_dir" || fail "Quillory can't save its files because its folder is missing or read-only"
if [[ -x $installed_board && -f $marker && $(<"$marker") == "$bundled_version" ]] && cmp -s -- "$bundle_board" "$installed_board"; then
  log "board $bundled_version is already installed"
else
  log "installing board $bundled_version into $board_dir"
  rm -f -- "$marker"  # a half-finished install is never taken for a finished one
  if ! { cp -f -- "$bundle_board" "$installed_board.partial" && chmod 755 -- "$installed_board.partial" &&
         mv -f -- "$installed_board.partial" "$installed_board" &&
         printf '%s\n' "$bundled_version" >"$marker.partial" && mv -f -- "$marker.partial" "$marker"; }; then
    fail "Quillory couldn't copy its board into place. Check that the disk has free space"
  fi
fi

# The stop command, beside the board: it stays when Quillory Desk is removed.
if ! cmp -s -- "$stop_script" "$board_dir/stop-board.sh"; then
  { cp -f -- "$stop_script" "$board_dir/stop-board.sh.partial" && chmod 755 -- "$board_dir/stop-board.sh.partial" &&
    mv -f -- "$board_dir/stop-board.sh.partial" "$board_dir/stop-board.sh"; } ||
    fail "Quillory couldn't copy its board into place. Check that the disk has free space"
fi

report browser "Checking that your board opens…"
if ! "$installed_board" --help >/dev/null 2>&1; then
  "$installed_board" --help  # into the log: why it cannot run
  fail "Quillory's board can't run on this computer"
fi

report server "Starting Quillory…"
if ((replace)); then
  stop_our_server || fail "An older Quillory board is running on port $port and Quillory couldn't stop it. Restart the computer, then try again"
  for ((i = 0; i < 20; i++)); do
    probe
    [[ $probe_state == free ]] && break
    pause 0.1
  done
  [[ $probe_state == free ]] || fail "Port $port is still in use after Quillory stopped its old board"
fi

log "starting $installed_board on port $port (output in $server_log)"
{ printf -- "--- %(%Y-%m-%d %H:%M:%S)T starting board %s on port %s\n" -1 "$bundled_version" "$port"; } >>"$server_log" 2>/dev/null
# Its own session, no lock fd, no terminal, and the data folder as its working
# folder (never pinning the app's): the server outlives this script and the app.
(cd -- "$data" && exec setsid nohup "$installed_board" --port "$port" --version "$bundled_version" \
  </dev/null >>"$server_log" 2>&1 9>&- 3>&-) &
server_pid=$!
server_started=1
if ! { printf '%s\n' "$server_pid" >"$pid_file.partial" && mv -f -- "$pid_file.partial" "$pid_file"; }; then
  log "cannot write $pid_file"
fi
log "board server pid $server_pid"

for ((i = 0; i < HEALTH_WAIT_SECONDS * 5; i++)); do
  if ! alive "$server_pid"; then
    wait "$server_pid"
    log "the board server exited with status $?; the end of $server_log:"
    tail -n 20 -- "$server_log" 2>/dev/null
    rm -f -- "$pid_file"
    probe
    if [[ $probe_state != free ]] || tail -n 5 -- "$server_log" 2>/dev/null | grep -q "cannot listen"; then
      fail "$port_taken"
    fi
    fail "Quillory's board stopped right after it started"
  fi
  probe
  if [[ $probe_state == board && $probe_version == "$bundled_version" ]]; then
    log "board $probe_version answers on port $port"
    report done "Opening your board…"
    exit 0
  fi
  pause 0.2
done
log "no answer from the board within $HEALTH_WAIT_SECONDS s; stopping it"
stop_our_server
fail "Quillory's board didn't answer in time"
