/*
 * Holds the text that the server in board_main.cpp sends: one stylesheet, two HTML pages and a
 * downloadable note. The pages refer to each other, the stylesheet and the download by path, so a
 * changed path must also change in handle. Both pages pass through withVersion, a plain text
 * search, so the percent escapes in the home page's data link stay intact; the stylesheet and the
 * note are sent as they are. The home page's script reads the saved title from local storage on
 * load and again after each save, and keeps the camera stream in one variable so that Stop can end
 * its tracks.
 */
#pragma once
// The demo board's pages, embedded so the binary is all the setup script copies.
#include <string_view>

namespace quillory::demo {

// Shared by both pages: light and dark follow the desktop.
inline constexpr std::string_view kStyle = R"CSS(
:root {
  color-scheme: light dark;
  --bg: #f6f4ef; --card: #ffffff; --text: #1f2328; --muted: #5f6670;
  --accent: #2f6fde; --accent-text: #ffffff; --line: #e3ded3; --ok: #1b7f45;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #17191c; --card: #22252a; --text: #e8e6e3; --muted: #a2a8b0;
    --accent: #6b9cf5; --accent-text: #0d1117; --line: #33373d; --ok: #5cc98a;
  }
}
* { box-sizing: border-box; }
body {
  margin: 0; background: var(--bg); color: var(--text);
  font: 15px/1.5 system-ui, -apple-system, "Cantarell", "Segoe UI", sans-serif;
}
header {
  display: flex; align-items: center; gap: 14px; padding: 22px 32px;
  border-bottom: 1px solid var(--line); background: var(--card);
}
header .mark {
  width: 40px; height: 40px; border-radius: 11px; display: grid; place-items: center;
  background: linear-gradient(140deg, #3f7ff0, #7a5cf0); color: #fff; font-weight: 700; font-size: 20px;
}
header h1 { margin: 0; font-size: 20px; font-weight: 650; }
header .sub { color: var(--muted); font-size: 13px; }
.version {
  margin-left: auto; font-size: 12px; color: var(--muted);
  border: 1px solid var(--line); border-radius: 999px; padding: 3px 10px;
}
main {
  display: grid; gap: 18px; padding: 26px 32px 40px;
  grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); max-width: 1200px;
}
section {
  background: var(--card); border: 1px solid var(--line); border-radius: 14px; padding: 18px 20px;
}
section h2 { margin: 0 0 4px; font-size: 16px; }
section p.hint { margin: 0 0 12px; color: var(--muted); font-size: 13px; }
ul.links { list-style: none; margin: 0; padding: 0; }
ul.links li { margin: 6px 0; }
a { color: var(--accent); text-decoration: none; font-weight: 550; }
a:hover { text-decoration: underline; }
button, input[type=text] { font: inherit; }
button {
  background: var(--accent); color: var(--accent-text); border: 0; border-radius: 8px;
  padding: 6px 14px; margin: 0 6px 6px 0; cursor: pointer; font-weight: 600;
}
button.quiet { background: transparent; color: var(--accent); border: 1px solid var(--line); }
input[type=text] {
  width: 100%; padding: 6px 10px; border-radius: 8px; border: 1px solid var(--line);
  background: var(--bg); color: var(--text); margin-bottom: 8px;
}
output, .out {
  display: block; min-height: 1.5em; margin-top: 6px; color: var(--ok); font-size: 14px;
  overflow-wrap: anywhere;
}
video { width: 100%; border-radius: 10px; margin-top: 8px; background: #000; display: none; }
footer { padding: 0 32px 28px; color: var(--muted); font-size: 12px; }
)CSS";

// %VERSION% is replaced when the page is served.
inline constexpr std::string_view kHomePage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillory board</title>
<link rel="stylesheet" href="/board.css">
</head>
<body>
<header>
  <div class="mark" aria-hidden="true">Q</div>
  <div>
    <h1 id="board-title">Quillory board</h1>
    <div class="sub">A demo board for trying Quillory Desk</div>
  </div>
  <span class="version" id="version">Board %VERSION%</span>
</header>
<main>
  <section id="links">
    <h2>Links</h2>
    <p class="hint">Board pages stay in this window; everything else opens in your own apps.</p>
    <ul class="links">
      <li><a id="link-notes" href="/notes">Class notes</a> — another board page</li>
      <li><a id="link-outside" href="https://example.org/">example.org</a> — opens in your browser</li>
      <li><a id="link-blank" href="https://example.org/new-window" target="_blank">A new-window link</a> — target=_blank</li>
      <li><a id="link-mail" href="mailto:teacher@example.org?subject=Hello">Write to the teacher</a> — your mail app</li>
    </ul>
  </section>

  <section id="downloads">
    <h2>Downloads</h2>
    <p class="hint">Files land in your Downloads folder under safe names.</p>
    <ul class="links">
      <li><a id="download-file" href="/download/class-notes.txt">Class notes.txt</a> — sent by the board</li>
      <li><a id="download-data" download="scores.csv"
             href="data:text/csv;charset=utf-8,name%2Cscore%0AAda%2C10%0AGrace%2C9%0A">scores.csv</a> — made in the page</li>
    </ul>
  </section>

  <section id="dialogs">
    <h2>Page dialogs</h2>
    <p class="hint">The answer shows below.</p>
    <button id="btn-alert" type="button">Alert</button>
    <button id="btn-confirm" type="button">Confirm</button>
    <button id="btn-prompt" type="button">Prompt</button>
    <output id="dialog-answer"></output>
  </section>

  <section id="files">
    <h2>Pick files</h2>
    <p class="hint">Choose one or more files; nothing is uploaded.</p>
    <input id="file-input" type="file" multiple>
    <output id="file-names"></output>
  </section>

  <section id="camera">
    <h2>Camera</h2>
    <p class="hint">Only the board may use the camera.</p>
    <button id="btn-camera" type="button">Start camera</button>
    <button id="btn-camera-stop" type="button" class="quiet">Stop</button>
    <output id="camera-state"></output>
    <video id="camera-video" autoplay muted playsinline></video>
  </section>

  <section id="setting">
    <h2>Saved setting</h2>
    <p class="hint">Kept in the board's local storage: reload, or quit and reopen, and it is still here.</p>
    <input id="title-input" type="text" placeholder="Name this board" maxlength="60">
    <button id="btn-save" type="button">Save</button>
    <button id="btn-reload" type="button" class="quiet">Reload page</button>
    <output id="saved-setting"></output>
  </section>
</main>
<footer>Served by quillory-board-demo on 127.0.0.1.</footer>
<script>
(function () {
  const $ = (id) => document.getElementById(id);
  const key = "quillory.demo.title";
  const show = (id, text) => { $(id).textContent = text; };

  function showSaved() {
    const saved = localStorage.getItem(key);
    show("saved-setting", saved ? "Saved: " + saved : "Nothing saved yet.");
    $("board-title").textContent = saved || "Quillory board";
    if (saved) $("title-input").value = saved;
  }
  showSaved();
  $("btn-save").onclick = () => {
    const v = $("title-input").value.trim();
    if (v) localStorage.setItem(key, v); else localStorage.removeItem(key);
    showSaved();
  };
  $("btn-reload").onclick = () => location.reload();

  $("btn-alert").onclick = () => { alert("Hello from the board."); show("dialog-answer", "Alert closed."); };
  $("btn-confirm").onclick = () => { show("dialog-answer", "Confirm answered: " + confirm("Keep going?")); };
  $("btn-prompt").onclick = () => {
    const answer = prompt("What is your name?", "Ada");
    show("dialog-answer", answer === null ? "Prompt cancelled." : "Prompt answered: " + answer);
  };

  $("file-input").onchange = (e) => {
    const names = Array.from(e.target.files).map((f) => f.name);
    show("file-names", names.length ? names.length + " chosen: " + names.join(", ") : "No files chosen.");
  };

  let stream = null;
  $("btn-camera").onclick = async () => {
    try {
      stream = await navigator.mediaDevices.getUserMedia({ video: true });
      $("camera-video").srcObject = stream;
      $("camera-video").style.display = "block";
      show("camera-state", "Camera on.");
    } catch (err) {
      show("camera-state", "No camera: " + err.name);
    }
  };
  $("btn-camera-stop").onclick = () => {
    if (stream) stream.getTracks().forEach((t) => t.stop());
    stream = null;
    $("camera-video").style.display = "none";
    show("camera-state", "Camera off.");
  };
})();
</script>
</body>
</html>
)HTML";

// Served at /notes through withVersion, so its marker must be spelled exactly as there. It has no
// script, and its heading stays "Class notes" even when a board title has been saved on the home
// page. The shared header and main rules of /board.css give it the same look, so a change to
// kStyle shows on both pages. The raw string ends at the first closing parenthesis followed by
// HTML and a quote, so that sequence cannot occur in the page. The title contains a non-ASCII
// dash, which relies on the UTF-8 charset stated in the meta tag and the response header.
inline constexpr std::string_view kNotesPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Class notes — Quillory board</title>
<link rel="stylesheet" href="/board.css">
</head>
<body>
<header>
  <div class="mark" aria-hidden="true">Q</div>
  <div>
    <h1>Class notes</h1>
    <div class="sub">Another page of the board: it opened in the same window.</div>
  </div>
  <span class="version">Board %VERSION%</span>
</header>
<main>
  <section>
    <h2>Today</h2>
    <p>Fractions: halves, thirds and quarters. Bring a ruler on Thursday.</p>
    <ul class="links"><li><a id="link-home" href="/">Back to the board</a></li></ul>
  </section>
</main>
</body>
</html>
)HTML";

// An ordinary literal, not a raw one: the compiler joins the adjacent pieces, so each line needs
// its own \n or it would run into the next. The view's length is found by looking for the
// terminating NUL, so the text cannot hold a NUL itself, and the terminator is not sent. handle
// serves it as an attachment called "Class notes.txt", which is the name a browser offers, not the
// last part of the path. The home page's link text repeats that name, so the two should change
// together.
inline constexpr std::string_view kNotesFile =
    "Class notes\n"
    "===========\n"
    "Fractions: halves, thirds and quarters.\n"
    "Bring a ruler on Thursday.\n";

}  // namespace quillory::demo
