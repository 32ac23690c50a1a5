#!/usr/bin/env bash
# Stops the Quillory board server that Quillory Desk's setup started from the
# folder this script is in. Setup leaves a copy beside the board, so that the
# board can be stopped after Quillory Desk itself has been removed:
#
#   bash ~/.local/share/quillory-desk/board/stop-board.sh
#
# Exit status 0 once no such server runs (also when none did), 1 when it could
# not be stopped. Only a process started from this folder's board binary is
# ever signalled, never another program on the port. setup.sh sources this
# file for the same two checks.

# True when PID runs this folder's board binary ($installed_board).
is_our_server() {
  local pid=$1 arg0 exe board
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  { IFS= read -r -d '' arg0 <"/proc/$pid/cmdline"; } 2>/dev/null || return 1
  board=$(realpath -m -- "$installed_board")
  [[ $arg0 == /* && $(realpath -m -- "$arg0") == "$board" ]] || return 1
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
  exe=${exe% (deleted)}  # still the old binary after an update replaced it
  [[ $exe == "$board" ]]
}

# Stops the server named in $pid_file: SIGTERM, then SIGKILL after
# $STOP_WAIT_SECONDS. 0 when it was stopped, 1 when it could not be, 2 when
# none of ours was running.
stop_our_server() {
  local pid i
  pid=$(head -c 32 -- "$pid_file" 2>/dev/null | tr -dc '0-9')
  if ! is_our_server "$pid"; then
    log "no server of ours to stop (pid file: ${pid:-none})"
    rm -f -- "$pid_file"
    return 2
  fi
  log "stopping the board server (pid $pid)"
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < STOP_WAIT_SECONDS * 10; i++)); do
    is_our_server "$pid" || break
    pause 0.1
  done
  if is_our_server "$pid"; then
    log "it ignored SIGTERM; sending SIGKILL"
    kill -KILL "$pid" 2>/dev/null
    for ((i = 0; i < 20; i++)); do is_our_server "$pid" || break; pause 0.1; done
  fi
  rm -f -- "$pid_file"
  ! is_our_server "$pid"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  set -u
  here=$(cd -- "$(dirname -- "$0")" && pwd) || exit 1
  installed_board="$here/quillory-board-demo"
  pid_file="$here/server.pid"
  STOP_WAIT_SECONDS=5
  log() { printf 'quillory: %s\n' "$*"; }
  pause() { sleep "$1"; }
  stop_our_server
  case $? in
    0) log "stopped" ;;
    2) ;;  # nothing of this folder's runs: nothing to do
    *) log "the board server could not be stopped"; exit 1 ;;
  esac
fi
