# Downloads: into Downloads, through a link, broken and cut short, a redirect to a file, a quit during one.
# Sourced by run-case, after lib.sh.

case_download() {
  echo "old notes" >"$HOME/Downloads/notes.txt"
  start_board --home /download
  start_app
  board_shows
  wait_trace "download-finished $HOME/Downloads/notes (2).txt"
  [[ $(cat "$HOME/Downloads/notes (2).txt") == "fresh notes" ]] || fail "wrong content"
  [[ $(cat "$HOME/Downloads/notes.txt") == "old notes" ]] || fail "an existing file was overwritten"
  [[ $(ls "$HOME/Downloads" | wc -l) == 2 ]] || fail "unexpected files: $(ls "$HOME/Downloads")"
  wait_for "$XDG_DATA_HOME/recently-used.xbel" "notes%20(2).txt" 10
}

# A link planted at the name WebKit writes through: the download lands on its
# own name, and nothing is written through the link.
case_download_through_link() {
  echo "precious" >"$HOME/victim"
  ln -s ../victim "$HOME/Downloads/notes.txt.wkdownload"
  start_board --home /download
  start_app
  board_shows
  wait_trace "download-finished $HOME/Downloads/notes.txt"
  [[ $(cat "$HOME/victim") == "precious" ]] || fail "the download was written through the link"
  [[ -f $HOME/Downloads/notes.txt && ! -L $HOME/Downloads/notes.txt ]] || fail "notes.txt is not a plain file"
  [[ $(cat "$HOME/Downloads/notes.txt") == "fresh notes" ]] || fail "wrong content"
  [[ $(readlink "$HOME/Downloads/notes.txt.wkdownload") == ../victim ]] || fail "the planted link was changed"
}

# A page whose frame, or whose own navigation, is redirected to a local file:
# no endless reloading, whatever WebKit does with it.
case_redirect_to_file() {
  local target
  for target in "/frame?%2Fredirect%3Ffile%3A%2F%2F%2Fetc%2Fpasswd" "/go?%2Fredirect%3Ffile%3A%2F%2F%2Fetc%2Fpasswd"; do
    start_board --home "$target"
    start_app
    wait_request "/redirect?file"
    # This WebKit ends the page's process on it, and the app stops on its
    # failure screen at the fourth end; a WebKit that refuses the redirect
    # ends nothing, and then the whole time passes.
    local failed="quillory-trace: status failed|Quillory couldn't start|Quillory's board stopped working again and again"
    for _ in $(seq 150); do grep -qF -- "$failed" "$T/app.log" && break; sleep 0.1; done
    local ends
    ends=$(grep -cF "quillory-trace: web-process terminated" "$T/app.log")
    note "$target: the page process ended $ends times"
    ((ends <= 4)) || fail "reloaded $ends times"
    ((ends <= 3)) || grep -qF -- "$failed" "$T/app.log" || fail "no failure screen after $ends ends"
    sleep 3
    (($(grep -cF "quillory-trace: web-process terminated" "$T/app.log") == ends)) || fail "still reloading"
    stop_app
    stop_board
    : >"$T/requests.log"
  done
}

case_broken_download() {
  start_board --home "/download?/files/stall.txt"
  start_app
  wait_trace "download $HOME/Downloads/stall.txt"
  sleep 1
  stop_board  # the body breaks off
  wait_trace "download-failed"
  wait_trace "beep" 5
  [[ ! -e $HOME/Downloads/stall.txt ]] || fail "a partial file was left behind"
  expect_no_line "$T/app.log" "download-finished"
}

# A body cut short while the server stays: the connection ends before the
# Content-Length it announced (WebKit calls that finished; the app compares the
# bytes with the length), or inside a chunk (WebKit fails it). Both fail as a
# broken download does, and nothing is left under the name. A chunked body
# that ends between two chunks, without the last one, WebKit delivers as
# finished with nothing in the UI process to tell it from a whole one.
case_cut_short_download() {
  local name
  for name in cut-short.bin cut-chunked.bin; do
    start_board --home "/download?/files/$name"
    start_app
    wait_trace "download $HOME/Downloads/$name"
    wait_trace "download-failed"
    wait_trace "beep" 5
    [[ ! -e $HOME/Downloads/$name ]] || fail "$name: $(stat -c %s "$HOME/Downloads/$name") bytes of 1000000 delivered"
    expect_no_line "$T/app.log" "download-finished"
    stop_app
    stop_board
  done
}

# A quit, then a crash, while a download runs: no empty file that looks
# downloaded, no staging; the next launch cleans up after the crash, and the
# same name is free again.
case_quit_during_download() {
  local incoming="$XDG_DATA_HOME/quillory-desk/incoming" file="$HOME/Downloads/stall.txt"
  start_board --home "/download?/files/stall.txt"
  start_app
  wait_trace "download $file"
  sleep 1
  stop_app
  [[ ! -e $file ]] || fail "quit: an empty file under the download's name"
  [[ -z $(ls -A "$incoming" 2>/dev/null) ]] || fail "quit: staging left in $incoming"

  start_app
  wait_trace "download $file"
  sleep 1
  kill -KILL "$APP_PID"
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=
  [[ -e $file ]] || fail "the crash left no reservation to clean up (the case tests nothing)"
  start_app
  wait_trace "download $file"  # not "stall (2).txt": the crashed run's name is free again
  sleep 1
  stop_app
  [[ ! -e $file && ! -e "$HOME/Downloads/stall (2).txt" ]] || fail "crash: a file under the download's name"
  [[ -z $(ls -A "$incoming" 2>/dev/null) ]] || fail "crash: staging left in $incoming"
}
