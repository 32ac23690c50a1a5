# The page's dialogs: alert, confirm, prompt, leaving a page, the file chooser.
# Sourced by run-case, after lib.sh.

case_file_chooser() {
  printf 'hello' >"$HOME/photo.txt"
  start_board --home /pick
  # Full stacks under LeakSanitizer: the chooser's libraries leak from places
  # the fast unwinder cannot see past (lsan.supp names them). And GTK 4.8's
  # location entry can leak a completion string it builds while it sorts a
  # folder that finishes loading as the dialog closes (g_strconcat, then GTK's
  # own frames alone). This case only lets that allocator's leaks pass: none
  # of our code calls it.
  start_app "$(full_stacks)" "$(also_suppress "leak:g_strconcat")"
  board_shows
  click_center_until "$T/app.log" "quillory-trace: dialog Choose a photo or file for Quillory" 30
  # Keys go to the chooser only once it is on screen: slow under a sanitizer.
  local w
  w=$(timeout 60 xdotool search --sync --onlyvisible --name '^Choose a photo or file for Quillory$' | head -1)
  [[ -n $w ]] || fail "no file chooser window"
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  sleep 1
  shot file-chooser 0
  key ctrl+l
  xdotool type --delay 30 "$HOME/photo.txt"
  # Newer GTK completes the location while it is typed: drop what it added.
  key shift+End
  key Delete
  key Return
  wait_request "/report?files=photo.txt%3A5"
}

case_dialogs() {
  start_board --home /dialogs
  start_app "$(full_stacks)"
  wait_trace "dialog"
  wait_windows 2
  shot dialog 1
  answer_with Return "/report?alert=undefined"
  wait_count "quillory-trace: dialog" 2
  wait_windows 2
  sleep 0.5
  answer_with Return "/report?confirm=true"
  wait_count "quillory-trace: dialog" 3
  wait_windows 2  # keys typed before the prompt maps are lost (seen on a loaded machine)
  wait_dialog_focus 3
  sleep 0.5
  key ctrl+a
  xdotool type --delay 50 "Grace"
  key Return
  wait_request "/report?prompt=text:Grace"
  # Escape answers as Cancel does.
  wait_count "quillory-trace: dialog" 4
  wait_windows 2
  sleep 0.5
  answer_with Escape "/report?confirm2=false"
  wait_count "quillory-trace: dialog" 5
  wait_windows 2
  sleep 0.5
  answer_with Escape "/report?prompt2=null"
}

# A page that asks before it is left goes where the user sends it, unasked.
case_leave_page() {
  start_board --home /leave-page
  start_app
  board_shows
  click_center_until "$T/app.log" "quillory-trace: leave-page allowed"
  wait_trace "commit http://127.0.0.1:$PORT/talk?left"
  expect_no_line "$T/app.log" "quillory-trace: dialog"
}
