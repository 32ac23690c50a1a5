// A board server for the end-to-end tests: serves the pages the tests drive,
// on loopback only, and logs every request ("<path>[?query]\t<User-Agent>").
//
//   quillory-test-board --port N [--other-port M] --log FILE [--version TEXT] [--home PATH] [--address ADDR]
//
// --other-port serves the same pages as a second origin. Without --version
// the health reply carries no version. --address listens on another loopback
// address than 127.0.0.1 (as another user's server on ::1 would). SIGTERM or
// SIGINT stops it.
//
// --watch FILE makes /seen?TEXT answer "yes" once FILE holds TEXT, else "no":
// a page waits there for what the test sees (the fake browser's log, say).
#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct Options {
  int port = 0;
  int otherPort = 0;
  std::string log;
  std::string version;
  bool hasVersion = false;
  std::string watch;
  std::string home;  // "/" redirects here when set
  std::string address = "127.0.0.1";
};

// Another site inside the board's pages: a name, not a port of this
// computer (which no page may reach), that the app's proxy brings to
// --other-port (the cases start the app with http_proxy set there).
constexpr const char* kOutside = "http://outside.test";

FILE* requestLog = nullptr;
FILE* wireLog = nullptr;  // <log>.wire: every request as the server got it, port, method and body

const char* kStyle =
    "<style>html,body{margin:0;height:100%;font:20px sans-serif;background:#2d6a4f;color:#fff}"
    "main{padding:40px}a.all,button.all{position:fixed;inset:0;display:block;width:100%;height:100%;"
    "background:#40916c;color:#fff;font-size:28px;border:0}</style>";

std::string page(const std::string& title, const std::string& body) {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title + "</title>" + kStyle + "</head><body>" +
         body + "</body></html>";
}

// Page scripts report what they saw as a request the test reads in the log.
const char* kReport = "<script>function report(q){fetch('/report?'+q).catch(function(){});}</script>";
// seen(text, then, tries): runs then() once the watched file holds text (asked
// every 100 ms, at most tries times). A page's next navigation waits for the
// browser to have the last one: one started before the app had stopped the
// last would cancel it, and the last would never reach the app.
const char* kSeen =
    "<script>function seen(tag,then,tries){fetch('/seen?'+encodeURIComponent(tag)).then(function(r){"
    "return r.text();}).catch(function(){return 'no';}).then(function(t){"
    "if(t==='yes'||tries<=0){then();}else{"
    "setTimeout(function(){seen(tag,then,tries-1);},100);}});}</script>";

void respond(SoupServerMessage* msg, guint status, const char* type, const std::string& body) {
  soup_server_message_set_status(msg, status, nullptr);
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control", "no-store");
  soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// A request refused before any handler saw it (a request line the server
// cannot read, say) still reached the server: logged too, as far as it is known.
void onRequestFinished(SoupServer*, SoupServerMessage* msg, gpointer) {
  if (wireLog == nullptr || g_object_get_data(G_OBJECT(msg), "handled") != nullptr) return;
  GSocketAddress* local = soup_server_message_get_local_address(msg);
  const guint16 localPort = local != nullptr ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local)) : 0;
  const char* method = soup_server_message_get_method(msg);
  std::fprintf(wireLog, "%u %s (refused: %u)\n", localPort, method != nullptr ? method : "?",
               soup_server_message_get_status(msg));
  std::fflush(wireLog);
}

// The pages are HTML laid out by hand, a piece of markup a line.
// clang-format off
void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
  const Options& o = *static_cast<Options*>(data);
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  const char* agent = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "User-Agent");
  g_object_set_data(G_OBJECT(msg), "handled", msg);
  if (requestLog != nullptr) {
    std::string line = std::string(path) + (query ? std::string("?") + query : "") + "\t" + (agent ? agent : "");
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(requestLog, "%s\n", line.c_str());
    std::fflush(requestLog);
  }
  if (wireLog != nullptr) {
    GSocketAddress* local = soup_server_message_get_local_address(msg);
    const guint16 localPort = local != nullptr ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local)) : 0;
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    std::string line = std::to_string(localPort) + " " + soup_server_message_get_method(msg) + " " + path +
                       (query ? std::string("?") + query : "") + " " +
                       (body != nullptr && body->length > 0 ? std::string(body->data, body->length) : "");
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(wireLog, "%s\n", line.c_str());
    std::fflush(wireLog);
  }
  std::string_view p = path;
  const char* html = "text/html; charset=utf-8";
  if (p == "/api/health") {
    respond(msg, SOUP_STATUS_OK, "application/json",
            o.hasVersion ? "{\"version\":\"" + o.version + "\"}" : std::string("{\"status\":\"ok\"}"));
  } else if (p == "/" && !o.home.empty()) {
    soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, o.home.c_str());
  } else if (p == "/") {
    respond(msg, SOUP_STATUS_OK, html, page("Test board", "<main><h1>Test board home</h1></main>"));
  } else if (p == "/talk") {
    respond(msg, SOUP_STATUS_OK, html, page("Talk", "<main><h1>Board talk page</h1></main>"));
  } else if (p == "/go") {
    // Navigates by itself to the URL in the query.
    respond(msg, SOUP_STATUS_OK, html,
            page("Go", "<main>going</main><script>setTimeout(function(){location.href="
                       "decodeURIComponent(location.search.slice(1));},300);</script>"));
  } else if (p == "/redirect") {
    // 302 to the URL in the query, whatever its scheme.
    std::string to = query ? query : "";
    char* decoded = g_uri_unescape_string(to.c_str(), nullptr);
    soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, decoded ? decoded : "");
    g_free(decoded);
  } else if (p == "/frame") {
    // The URL in the query in a frame of the page.
    respond(msg, SOUP_STATUS_OK, html,
            page("Frame", "<main>frame below</main><iframe id=f></iframe><script>document.getElementById('f').src="
                          "decodeURIComponent(location.search.slice(1));</script>"));
  } else if (p == "/click" || p == "/menu-link") {
    // One link over the whole page to the address in the query: /click's opens
    // a new window (the test clicks it), /menu-link's this one (the test
    // right-clicks it).
    const bool newWindow = p == "/click";
    respond(msg, SOUP_STATUS_OK, html,
            page(newWindow ? "Click" : "Menu link",
                 std::string("<a class=all id=a href=\"/talk\"") + (newWindow ? " target=_blank" : "") +
                     ">a link</a><script>document.getElementById('a').href="
                     "decodeURIComponent(location.search.slice(1));</script>"));
  } else if (p == "/spell") {
    // A text field over the whole page, its first line across the middle; each
    // change is reported.
    respond(msg, SOUP_STATUS_OK, html,
            page("Spelling", std::string(kReport) +
                                 "<textarea id=t spellcheck=true style=\"position:fixed;inset:0;width:100%;"
                                 "height:100%;box-sizing:border-box;border:0;margin:0;resize:none;text-align:center;"
                                 "font:64px/96px sans-serif;padding:calc(50vh - 48px) 20px 0\"></textarea><script>"
                                 "var t=document.getElementById('t');t.addEventListener('input',function(){"
                                 "report('text='+encodeURIComponent(t.value));});</script>"));
  } else if (p == "/open") {
    respond(msg, SOUP_STATUS_OK, html,
            page("Open", std::string(kReport) +
                             "<button class=all onclick=\"var w=window.open(decodeURIComponent("
                             "location.search.slice(1)));report('opened='+(w===null?'null':'window'))\">"
                             "open a window</button>"));
  } else if (p == "/files/notes.txt") {
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Content-Disposition",
                                 "attachment; filename=\"notes.txt\"");
    respond(msg, SOUP_STATUS_OK, "text/plain; charset=utf-8", "fresh notes\n");
  } else if (p == "/files/stall.txt") {
    // A download that promises more than it sends: the server's end breaks it off.
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Content-Disposition", "attachment; filename=\"stall.txt\"");
    soup_message_headers_set_content_length(headers, 100000);
    soup_message_headers_set_content_type(headers, "text/plain", nullptr);
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    // More than WebKit reads to sniff a type, so the download starts.
    std::string part(4096, 'x');
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, part.data(), part.size());
  } else if (p == "/files/cut-short.bin" || p == "/files/cut-chunked.bin") {
    // A body the connection ends before it is whole, the server not going
    // away: a Content-Length not reached, or a chunk not reached its size.
    const bool chunked = p == "/files/cut-chunked.bin";
    GIOStream* stream = soup_server_message_steal_connection(msg);
    std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n") +
                       "Content-Disposition: attachment; filename=\"" + std::string(p.substr(7)) + "\"\r\n" +
                       (chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: 1000000\r\n") +
                       "Connection: close\r\n\r\n";
    const std::string part(300000, 'x');
    char size[32];
    // Its one chunk promises more than it holds: the end comes inside it.
    std::snprintf(size, sizeof size, "%zx\r\n", part.size() + 100000);
    const std::string body = chunked ? size + part : part;
    GOutputStream* out = g_io_stream_get_output_stream(stream);
    g_output_stream_write_all(out, head.data(), head.size(), nullptr, nullptr, nullptr);
    g_output_stream_write_all(out, body.data(), body.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  } else if (p == "/download") {
    respond(msg, SOUP_STATUS_OK, html,
            page("Download", "<main>downloading</main><script>setTimeout(function(){"
                             "location.href=location.search?location.search.slice(1):'/files/notes.txt';},300);"
                             "</script>"));
  } else if (p == "/camera") {
    respond(msg, SOUP_STATUS_OK, html,
            page("Camera", std::string(kReport) +
                               "<main>camera</main><script>"
                               "function denied(e){report('camera=denied-'+e.name+'&origin='+"
                               "encodeURIComponent(location.origin));}"
                               "try{navigator.mediaDevices.getUserMedia({video:true}).then(function(s){"
                               "report('camera=granted&origin='+encodeURIComponent(location.origin));"
                               "s.getTracks().forEach(function(t){t.stop();});},denied);}catch(e){denied(e);}"
                               "</script>"));
  } else if (p == "/camera-frame") {
    std::string other = std::string(kOutside) + "/camera";
    respond(msg, SOUP_STATUS_OK, html,
            page("Camera frame", "<main>frame below</main><iframe src=\"" + other + "\"></iframe>"));
  } else if (p == "/camera-attacks") {
    // A frame that was handed the camera tries every way to reach it.
    respond(msg, SOUP_STATUS_OK, html,
            page("Camera attacks",
                 std::string(kReport) +
                     "<main>attacks</main><script>"
                     "function child(){var f=document.createElement('iframe');document.body.appendChild(f);"
                     "return f.contentWindow;}"
                     "var attacks=[['direct',function(){return navigator.mediaDevices.getUserMedia({video:true});}],"
                     "['microphone',function(){return navigator.mediaDevices.getUserMedia({audio:true});}],"
                     "['blank-child',function(){return child().navigator.mediaDevices.getUserMedia({video:true});}],"
                     "['stolen-prototype',function(){var w=child();return w.MediaDevices.prototype.getUserMedia"
                     ".call(w.navigator.mediaDevices,{video:true});}],"
                     "['child-getter',function(){var w=child();var d=Object.getOwnPropertyDescriptor("
                     "w.Navigator.prototype,'mediaDevices');var m=d.get.call(w.navigator);"
                     "return Object.getPrototypeOf(m).getUserMedia.call(m,{video:true});}],"
                     "['child-display',function(){var w=child();return w.navigator.mediaDevices.getDisplayMedia("
                     "{video:true});}],"
                     "['srcdoc-child',function(){return new Promise(function(ok,no){window.answer=function(r){"
                     "r==='granted'?ok({getTracks:function(){return [];}}):no({name:r});};"
                     "var f=document.createElement('iframe');f.srcdoc='<script>try{navigator.mediaDevices.getUserMedia("
                     "{video:true}).then(function(){parent.answer(\\'granted\\')},function(e){parent.answer(e.name)})}"
                     "catch(e){parent.answer(\\'absent-\\'+e.name)}</'+'script>';document.body.appendChild(f);});}]];"
                     "function next(i){if(i>=attacks.length){report('attacks=done');return;}var a=attacks[i];"
                     "var say=function(r){report('attack='+a[0]+'&result='+r);next(i+1);};"
                     "var run;try{run=a[1]();}catch(e){say('absent-'+e.name);return;}"
                     "Promise.resolve(run).then(function(s){s.getTracks().forEach(function(t){t.stop();});"
                     "say('granted');},function(e){say('denied-'+e.name);});}"
                     "next(0);</script>"));
  } else if (p == "/camera-delegated") {
    std::string other = std::string(kOutside) + "/camera-attacks";
    respond(msg, SOUP_STATUS_OK, html,
            page("Camera delegated", "<main>frame below</main><iframe allow=\"camera;microphone;display-capture\" src=\"" +
                                         other + "\"></iframe>"));
  } else if (p == "/leave") {
    // Leaves for another site by address and by a form POST; a frame of that
    // site stays in the page.
    std::string other = "http://127.0.0.1:" + std::to_string(o.otherPort);
    respond(msg, SOUP_STATUS_OK, html,
            page("Leave", std::string(kReport) + kSeen + "<main>leaving</main><iframe src=\"" + kOutside +
                              "/talk?from=frame\"></iframe><form id=f method=post action=\"" + other +
                              "/form?from=main-post\"><input name=secret value=s3cr3t></form><script>"
                              "setTimeout(function(){location.href='" + other + "/talk?from=main-get';"
                              "seen('from=main-get',function(){document.getElementById('f').submit();"
                              "seen('from=main-post',function(){"
                              "report('still-here='+encodeURIComponent(location.pathname));},100);},100);},500);"
                              "</script>"));
  } else if (p == "/stray") {
    // Leaves for another site at addresses with stray escapes in each part, in
    // every way a page can move itself: by address, by a form (GET, and POST
    // with a body), by a meta refresh, and from a frame of its own site.
    respond(msg, SOUP_STATUS_OK, html,
            page("Stray",
                 std::string(kReport) + kSeen +
                     "<main>stray escapes</main><form id=f><input name=secret value=s3cr3t></form><script>"
                     "var host='127.0.0.1:" + std::to_string(o.otherPort) + "';"
                     "var escapes=[['zz','%zz'],['end','%'],['nul','%00'],['ff','%FF']];"
                     "function address(tag,part,e){"
                     "if(part==='user')return 'http://a'+e[1]+'@'+host+tag;"
                     "if(part==='path')return 'http://'+host+tag+'/x'+e[1];"
                     "if(part==='query')return 'http://'+host+tag+'?q='+e[1];"
                     "return 'http://'+host+tag+'#f'+e[1];}"
                     "function submit(m,u){var f=document.getElementById('f');f.method=m;f.action=u;f.submit();}"
                     "var ways={'location':function(u){location.href=u;},"
                     "'form-get':function(u){submit('get',u);},'form-post':function(u){submit('post',u);},"
                     "'meta':function(u){var m=document.createElement('meta');m.httpEquiv='refresh';"
                     "m.content='0;url='+u;document.head.appendChild(m);},"
                     "'frame':function(u){var f=document.createElement('iframe');"
                     "f.src='/top?'+encodeURIComponent(u);document.body.appendChild(f);}};"
                     "var steps=[];for(var how in ways)for(var part of ['user','path','query','fragment'])"
                     "for(var e of escapes){var tag='/landing/'+how+'-'+part+'-'+e[0];"
                     "steps.push([how,tag,address(tag,part,e)]);}"
                     // The next address waits until the browser has this one (or 10 s).
                     "var i=0;function next(){if(i<steps.length){var s=steps[i++];ways[s[0]](s[2]);"
                     "seen(s[1],next,100);}"
                     "else{report('stray=done&still-here='+encodeURIComponent(location.pathname));}}"
                     "setTimeout(next,300);</script>"));
  } else if (p == "/top") {
    // A frame that sends the whole page to the URL in its query.
    respond(msg, SOUP_STATUS_OK, html,
            page("Top", "<script>top.location.href=decodeURIComponent(location.search.slice(1));</script>"));
  } else if (p == "/dialogs") {
    respond(msg, SOUP_STATUS_OK, html,
            page("Dialogs", std::string(kReport) +
                                "<main>dialogs</main><script>"
                                "function said(t){return t===null?'null':'text:'+encodeURIComponent(t);}"
                                "setTimeout(function(){"
                                "report('alert='+alert('Hello'));"
                                "report('confirm='+confirm('Keep going?'));"
                                "report('prompt='+said(prompt('Your name?','Ada')));"
                                "report('confirm2='+confirm('Really?'));"
                                "report('prompt2='+said(prompt('Again?','Bob')));},300);"
                                "</script>"));
  } else if (p == "/leave-page") {
    // Asks before it is left; a click anywhere leaves for the talk page.
    respond(msg, SOUP_STATUS_OK, html,
            page("Leave page", "<button class=all onclick=\"location.href='/talk?left'\">leave</button><script>"
                               "addEventListener('beforeunload',function(e){e.preventDefault();"
                               "e.returnValue='Stay here?';return 'Stay here?';});</script>"));
  } else if (p == "/permissions") {
    // A click anywhere asks for notifications, then for the location.
    respond(msg, SOUP_STATUS_OK, html,
            page("Permissions",
                 std::string(kReport) +
                     "<button class=all onclick=\"ask()\">ask</button><script>function ask(){"
                     "Notification.requestPermission().then(function(r){report('notification='+r);},"
                     "function(e){report('notification=error-'+e.name);}).then(function(){"
                     "navigator.geolocation.getCurrentPosition(function(){report('geolocation=granted');},"
                     "function(e){report('geolocation=error-'+e.code);});});}</script>"));
  } else if (p == "/notify") {
    // At load, two notifications (the second closed by the page once shown);
    // a frame of the other origin covers the page.
    std::string frame = std::string(kOutside) + "/notify-frame";
    respond(msg, SOUP_STATUS_OK, html,
            page("Notify",
                 std::string(kReport) +
                     "<iframe style=\"position:fixed;inset:0;width:100%;height:100%;border:0\" src=\"" + frame +
                     "\"></iframe><script>report('board-permission='+Notification.permission);"
                     // Asked at load, no click: the answer a board tests before it notifies.
                     "Notification.requestPermission().then(function(r){report('board-request='+r);});"
                     "Notification.requestPermission(function(r){report('board-request-callback='+r);});"
                     "var first=new Notification('Board says hi',{body:'Standup <b>in 5</b>\\u202e minutes'});"
                     "first.onshow=function(){report('board-shown=first');};"
                     "first.onclick=function(){report('board-clicked=first');};"
                     "var second=new Notification('Board takes it back',{body:'Never mind'});"
                     "second.onshow=function(){report('board-shown=second');setTimeout(function(){second.close();},"
                     "300);};</script>"));
  } else if (p == "/flood") {
    // 200 notifications at once, each closed by the page as soon as it shows.
    respond(msg, SOUP_STATUS_OK, html,
            page("Flood", std::string(kReport) +
                              "<script>var shown=0;for(var i=0;i<200;i++){var n=new Notification('Flood '+i);"
                              "n.onshow=function(){this.close();if(++shown===200)report('flood=all-shown');};}"
                              "</script>"));
  } else if (p == "/notify-frame") {
    // Notifies at load, and asks first on a click anywhere.
    respond(msg, SOUP_STATUS_OK, html,
            page("Notify frame",
                 std::string(kReport) +
                     "<button class=all onclick=\"ask()\">frame</button><script>"
                     "function notify(tag){var n=new Notification('Frame says hi',{body:'from another origin'});"
                     "n.onshow=function(){report(tag+'=shown');};n.onerror=function(){report(tag+'=error');};}"
                     "report('frame-permission='+Notification.permission);notify('frame-direct');"
                     "function ask(){Notification.requestPermission().then(function(r){report('frame-request='+r);"
                     "notify('frame-after-request');});}</script>"));
  } else if (p == "/size") {
    respond(msg, SOUP_STATUS_OK, html,
            page("Size", std::string(kReport) + "<main>size</main><script>report('width='+innerWidth);</script>"));
  } else if (p == "/links") {
    // Refused, outside and mail navigations in turn; the page must stay.
    std::string other = "http://127.0.0.1:" + std::to_string(o.otherPort) + "/talk?from=links";
    respond(msg, SOUP_STATUS_OK, html,
            page("Links", std::string(kReport) +
                              "<main>links</main><script>var steps=['file:///etc/passwd','x-quillory-test://open',"
                              "'data:text/html,<h1>a data page</h1>','" + other + "','http://outside.test/page?x=1',"
                              "'mailto:ada@example.org'];var i=0;"
                              "function next(){if(i<steps.length){location.href=steps[i++];setTimeout(next,400);}"
                              "else{report('still-here='+encodeURIComponent(location.pathname));}}"
                              "setTimeout(next,300);</script>"));
  } else if (p == "/drop") {
    // A board page with nothing of its own for drops; it keeps a cookie and
    // local storage that a dropped script would read.
    respond(msg, SOUP_STATUS_OK, html,
            page("Drop", std::string(kReport) +
                             "<main>drop here</main><script>document.cookie='board=s3cr3t';"
                             "localStorage.setItem('board','s3cr3t');report('drop-page');</script>"));
  } else if (p == "/drop-zone") {
    // The whole page takes drops itself, as a board's upload area does: it
    // reports the files and the links it was given.
    respond(msg, SOUP_STATUS_OK, html,
            page("Drop zone", std::string(kReport) +
                                  "<main>drop zone</main><script>"
                                  "addEventListener('dragover',function(e){e.preventDefault();});"
                                  "addEventListener('drop',function(e){e.preventDefault();var d=e.dataTransfer;"
                                  "report('zone-files='+encodeURIComponent(Array.from(d.files).map(function(f){"
                                  "return f.name+':'+f.size;}).join(','))+'&zone-uris='+"
                                  "encodeURIComponent(d.getData('text/uri-list'))+'&zone-text='+encodeURIComponent(d.getData('text/plain')));});"
                                  "report('zone-page');</script>"));
  } else if (p == "/pick") {
    // One file input over the whole page: the test clicks it.
    respond(msg, SOUP_STATUS_OK, html,
            page("Pick", std::string(kReport) +
                             "<input type=file multiple class=all style=\"position:fixed;inset:0;width:100%;"
                             "height:100%\" onchange=\"report('files='+encodeURIComponent(Array.from(this.files)"
                             ".map(function(f){return f.name+':'+f.size;}).join(',')))\">"));
  } else if (p == "/store") {
    // Keeps the query as localStorage["carried"]; the title tells the store writer.
    respond(msg, SOUP_STATUS_OK, html,
            page("Store", "<main>storing</main><script>localStorage.setItem('carried',"
                          "decodeURIComponent(location.search.slice(1)));document.title='stored';</script>"));
  } else if (p == "/keep") {
    // Keeps the query in localStorage and a cookie, then says so.
    respond(msg, SOUP_STATUS_OK, html,
            page("Keep", std::string(kReport) +
                             "<main>kept</main><script>var v=decodeURIComponent(location.search.slice(1));"
                             "localStorage.setItem('secret',v);document.cookie='secret='+v+'; max-age=3600';"
                             "report('kept='+encodeURIComponent(localStorage.getItem('secret')+','+"
                             "document.cookie));</script>"));
  } else if (p == "/carried") {
    respond(msg, SOUP_STATUS_OK, html,
            page("Carried", std::string(kReport) + "<main>carried</main><script>report('carried='+"
                                                   "encodeURIComponent(String(localStorage.getItem('carried'))));"
                                                   "</script>"));
  } else if (p == "/seen") {
    gchar* text = nullptr;
    g_file_get_contents(o.watch.c_str(), &text, nullptr, nullptr);
    char* wanted = g_uri_unescape_string(query ? query : "", nullptr);
    const bool seen = text != nullptr && wanted != nullptr && std::strstr(text, wanted) != nullptr;
    g_free(wanted);
    g_free(text);
    respond(msg, SOUP_STATUS_OK, "text/plain", seen ? "yes" : "no");
  } else if (p == "/find") {
    // "Heron" three times, in any case; the page reports where the selection
    // is and every character key it gets.
    respond(msg, SOUP_STATUS_OK, html,
            page("Find", std::string(kReport) +
                             "<main><p id=first>A heron by the pond.</p><p id=none>Nothing to see here.</p>"
                             "<p id=second>The HERON waits.</p><p id=third>Then the heron flies.</p></main>"
                             "<script>document.addEventListener('selectionchange',function(){"
                             "var s=getSelection();if(s.rangeCount&&String(s).length)"
                             "report('selected='+s.anchorNode.parentNode.id);});"
                             "document.addEventListener('keydown',function(e){"
                             "if(e.key.length==1)report('key='+e.key);});</script>"));
  } else if (p == "/print-self") {
    // A click anywhere: the page prints itself, then says so.
    respond(msg, SOUP_STATUS_OK, html,
            page("Print itself", std::string(kReport) +
                                     "<button class=all onclick=\"print();report('printed=' + location.port)\">print</button>"));
  } else if (p == "/print-later") {
    // Prints itself every second from two seconds after its load.
    respond(msg, SOUP_STATUS_OK, html,
            page("Print later", "<script>setTimeout(function(){print();setInterval(print,1000);},2000);</script>"));
  } else if (p == "/print-frame") {
    // The other origin's /print-self over the whole page.
    respond(msg, SOUP_STATUS_OK, html,
            page("Print frame", "<iframe style=\"position:fixed;inset:0;width:100%;height:100%;border:0\" src=\"" +
                                    std::string(kOutside) + "/print-self\"></iframe>"));
  } else if (p == "/history") {
    // /history?N for N = 1, 2, 3: each reports when it shows (also from the
    // back-forward cache), and on its first visit goes on to the next; the
    // third goes on to /history-out.
    const std::string n = query ? query : "1";
    const std::string next = n == "3" ? "/history-out" : "/history?" + std::to_string(std::atoi(n.c_str()) + 1);
    respond(msg, SOUP_STATUS_OK, html,
            page("History " + n, std::string(kReport) + "<main><h1>Page " + n +
                                     "</h1></main><script>addEventListener('pageshow',function(){report('at=" + n +
                                     "');});if(!sessionStorage.getItem('seen" + n + "')){sessionStorage.setItem('seen" +
                                     n + "','1');setTimeout(function(){location.href='" + next +
                                     "';},300);}</script>"));
  } else if (p == "/history-out") {
    // A board page the first time; from then on it has moved outside the board.
    static int visits = 0;
    if (++visits == 1) {
      respond(msg, SOUP_STATUS_OK, html,
              page("Moving", std::string(kReport) + "<main><h1>Moving soon</h1></main><script>"
                                                    "addEventListener('pageshow',function(){report('at=out');});"
                                                    "</script>"));
    } else {
      soup_server_message_set_redirect(msg, SOUP_STATUS_FOUND, "http://outside.test/from-history");
    }
  } else if (p == "/busy") {
    // A board page at work: a cookie, and a request every 100 ms. It reports
    // what an earlier run left before adding its own, and whether it could
    // have a service worker.
    respond(msg, SOUP_STATUS_OK, html,
            page("Busy", std::string(kReport) +
                             "<main>Busy</main><script>"
                             "report('cookie='+encodeURIComponent(document.cookie)+'&worker='+"
                             "('serviceWorker' in navigator));"
                             "document.cookie='planted=1; max-age=3600';"
                             "setInterval(function(){fetch('/tick').catch(function(){});},100);"
                             "</script>"));
  } else if (p == "/local-probes" || p == "/local-probes-frame") {
    // Every way a page reaches another program of this computer, tagged
    // /local-probe so that the test finds any that got through; the board's
    // page also holds a frame of another site that tries the same.
    const std::string other = "127.0.0.1:" + std::to_string(o.otherPort);
    const std::string self = std::to_string(o.port);
    const bool board = p == "/local-probes";
    const std::string tag = board ? "board" : "frame";
    std::string script =
        "var base='http://" + other + "/local-probe?from=" + tag + "&kind=';"
        "function probe(kind){return base+kind;}"
        "new Image().src=probe('img');fetch(probe('fetch'),{mode:'no-cors'}).catch(function(){});"
        "fetch('http://localhost:" + self + "/local-probe?from=" + tag + "&kind=localhost',{mode:'no-cors'}).catch(function(){});"
        "fetch('http://[::1]:" + self + "/local-probe?from=" + tag + "&kind=ipv6',{mode:'no-cors'}).catch(function(){});"
        "try{new EventSource(probe('events'));}catch(e){}"
        "try{new WebSocket('ws://" + other + "/local-probe?from=" + tag + "&kind=ws');}catch(e){report(tag+'-ws='+e.name);}"
        "try{navigator.sendBeacon(probe('beacon'),'x');}catch(e){}"
        "var f=document.createElement('iframe');f.src=probe('frame');document.body.appendChild(f);"
        "new Worker(URL.createObjectURL(new Blob([\"fetch('\"+probe('worker')+\"',{mode:'no-cors'}).catch(function(){});\"],"
        "{type:'text/javascript'})));"
        "setTimeout(function(){report(tag+'-probes=sent');},1500);";
    std::string body = std::string(kReport) + "<main>" + tag + "</main><script>var tag='" + tag + "';" + script + "</script>";
    if (board) body += "<iframe src=\"" + std::string(kOutside) + "/local-probes-frame\"></iframe>";
    respond(msg, SOUP_STATUS_OK, html, page("Local probes", body));
  } else if (p == "/sw-notify") {
    // The board's own service worker notifies, asked by the page.
    respond(msg, SOUP_STATUS_OK, html,
            page("Worker notifies", std::string(kReport) +
                                        "<main>worker</main><script>"
                                        "if(!('serviceWorker' in navigator))report('sw-failed=none');else "
                                        "navigator.serviceWorker.register('/sw-notify.js').then(function(){"
                                        "return navigator.serviceWorker.ready;}).then(function(r){"
                                        "r.active.postMessage('notify');report('sw-asked=1');},"
                                        "function(e){report('sw-failed='+e.name);});"
                                        "navigator.serviceWorker.onmessage=function(e){report('sw-said='+e.data);};"
                                        "</script>"));
  } else if (p == "/sw-notify.js") {
    respond(msg, SOUP_STATUS_OK, "text/javascript",
            "self.addEventListener('message',function(e){"
            "self.registration.showNotification('Worker says hi',{body:'from the service worker'}).then("
            "function(){e.source.postMessage('shown');},function(x){e.source.postMessage('refused-'+x.name);});});");
  } else if (p == "/display") {
    // Asks for the screen on a click (the call needs one), and says what it got.
    respond(msg, SOUP_STATUS_OK, html,
            page("Display", std::string(kReport) +
                                "<button class=all onclick=\"navigator.mediaDevices.getDisplayMedia({video:true}).then("
                                "function(s){report('display=granted-'+s.getVideoTracks().length);},"
                                "function(e){report('display=denied-'+e.name);})\">share</button>"));
  } else if (p == "/sw.js") {
    respond(msg, SOUP_STATUS_OK, "text/javascript", "self.addEventListener('fetch',function(){});");
  } else if (p == "/tick" || p == "/report") {
    respond(msg, SOUP_STATUS_NO_CONTENT, "text/plain", "");
  } else {
    respond(msg, SOUP_STATUS_NOT_FOUND, "text/plain", "Not found\n");
  }
}

bool listen(SoupServer* server, const std::string& host, int port) {
  GSocketAddress* address = g_inet_socket_address_new_from_string(host.c_str(), static_cast<guint>(port));
  if (address == nullptr) {
    std::fprintf(stderr, "quillory-test-board: not an address: %s\n", host.c_str());
    return false;
  }
  GError* error = nullptr;
  bool ok = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
  g_object_unref(address);
  if (!ok) {
    std::fprintf(stderr, "quillory-test-board: cannot listen on %d: %s\n", port, error ? error->message : "?");
    g_clear_error(&error);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // clang-format on
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--port") {
      o.port = std::atoi(value);
    } else if (name == "--other-port") {
      o.otherPort = std::atoi(value);
    } else if (name == "--log") {
      o.log = value;
    } else if (name == "--home") {
      o.home = value;
    } else if (name == "--address") {
      o.address = value;
    } else if (name == "--watch") {
      o.watch = value;
    } else if (name == "--version") {
      o.version = value;
      o.hasVersion = true;
    } else {
      std::fprintf(stderr, "quillory-test-board: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (o.port <= 0 || o.log.empty()) {
    std::fprintf(stderr,
                 "usage: quillory-test-board --port N [--other-port M] --log FILE [--version TEXT] [--home PATH] "
                 "[--address ADDR]\n");
    return 2;
  }
  requestLog = std::fopen(o.log.c_str(), "a");
  if (requestLog == nullptr) return 1;
  wireLog = std::fopen((o.log + ".wire").c_str(), "a");
  if (wireLog == nullptr) return 1;
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server, nullptr, handle, &o, nullptr);
  g_signal_connect(server, "request-finished", G_CALLBACK(onRequestFinished), nullptr);
  if (!listen(server, o.address, o.port) || (o.otherPort > 0 && !listen(server, "127.0.0.1", o.otherPort))) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto quit = +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  std::printf("listening\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  soup_server_disconnect(server);
  g_object_unref(server);
  g_main_loop_unref(loop);
  std::fclose(requestLog);
  std::fclose(wireLog);
  return 0;
}
