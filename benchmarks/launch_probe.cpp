// Starts a command and writes a timeline of it, in milliseconds since the
// fork, to a file: its pid, each line of its standard error, and the X events
// of every top-level window (created, mapped, first drawing seen through the
// Damage extension, title). The benchmarks read the timeline; the probe only
// watches, so that the clock starts right before the command does. A line of
// the command's that starts with "@MS " (its CLOCK_MONOTONIC in milliseconds,
// as QUILLORY_DESK_TRACE=monotonic writes) is placed at that time, not at the
// time it was read. The first line, "t0 MS", is the fork's own monotonic time.
//
//   quillory-bench-launch TIMELINE command args…
//
// SIGTERM or SIGINT to the probe is passed on to the command; the probe exits
// once the command has exited.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

timespec t0;
volatile sig_atomic_t pendingSignal = 0;
FILE* out = nullptr;

double sinceStart() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - t0.tv_sec) * 1e3 + double(now.tv_nsec - t0.tv_nsec) / 1e6;
}

void event(const char* kind, const std::string& text) {
  std::fprintf(out, "%.1f %s %s\n", sinceStart(), kind, text.c_str());
  std::fflush(out);
}

double t0ms() { return double(t0.tv_sec) * 1e3 + double(t0.tv_nsec) / 1e6; }

// A line of the command's standard error, at the time it names, if any.
void errLine(const std::string& line) {
  if (line.size() > 1 && line[0] == '@') {
    char* end = nullptr;
    const double at = std::strtod(line.c_str() + 1, &end);
    if (end != line.c_str() + 1 && *end == ' ') {
      std::fprintf(out, "%.1f err %s\n", at - t0ms(), end + 1);
      std::fflush(out);
      return;
    }
  }
  event("err", line);
}

std::string hex(Window w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", w);
  return buf;
}

std::string title(Display* dpy, Window w) {
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  for (Atom prop : {netName, static_cast<Atom>(XA_WM_NAME)}) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, 1024, False, prop == netName ? utf8 : AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      std::string s(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (!s.empty()) return s;
    }
  }
  return "";
}

// True when every pixel of the window has one colour (or it cannot be read).
bool uniform(Display* dpy, Window w) {
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy, w, &attrs) == 0 || attrs.map_state != IsViewable) return true;
  XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return true;
  unsigned long first = XGetPixel(image, 0, 0);
  bool same = true;
  for (int y = 0; same && y < image->height; y += 2)
    for (int x = 0; x < image->width; x += 2)
      if (XGetPixel(image, x, y) != first) {
        same = false;
        break;
      }
  XDestroyImage(image);
  return same;
}

// A window that vanished between an event and our request is not an error here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quillory-bench-launch TIMELINE command args…\n");
    return 2;
  }
  out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 3;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fprintf(stderr, "quillory-bench-launch: no X display\n");
    return 3;
  }
  XSetErrorHandler(ignoreErrors);
  int damageEvent = 0, damageError = 0;
  bool haveDamage = XDamageQueryExtension(dpy, &damageEvent, &damageError);
  Window root = DefaultRootWindow(dpy);
  Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return 3;
  struct sigaction sa = {};
  sa.sa_handler = [](int sig) { pendingSignal = sig; };
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t child = fork();
  if (child < 0) return 3;
  if (child == 0) {
    dup2(pipeFds[1], STDERR_FILENO);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  close(pipeFds[1]);
  std::fprintf(out, "t0 %.3f\n", t0ms());
  event("pid", std::to_string(child));

  std::set<Window> drawn, painted;
  std::string partial;
  bool pipeOpen = true;
  int status = 0;
  for (;;) {
    if (pendingSignal != 0) {
      kill(child, pendingSignal);
      pendingSignal = 0;
    }
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;

    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == CreateNotify && ev.xcreatewindow.parent == root) {
        Window w = ev.xcreatewindow.window;
        event("x-create", hex(w));
        XSelectInput(dpy, w, PropertyChangeMask);
        if (haveDamage) XDamageCreate(dpy, w, XDamageReportNonEmpty);
      } else if (ev.type == MapNotify && ev.xmap.event == root) {
        event("x-map", hex(ev.xmap.window) + " " + title(dpy, ev.xmap.window));
      } else if (ev.type == PropertyNotify && (ev.xproperty.atom == netName || ev.xproperty.atom == XA_WM_NAME)) {
        event("x-title", hex(ev.xproperty.window) + " " + title(dpy, ev.xproperty.window));
      } else if (haveDamage && ev.type == damageEvent + XDamageNotify) {
        auto* d = reinterpret_cast<XDamageNotifyEvent*>(&ev);
        XDamageSubtract(dpy, d->damage, None, None);
        if (drawn.insert(d->drawable).second) event("x-drawn", hex(d->drawable) + " " + title(dpy, d->drawable));
        // Mapping alone makes the server fill the window with its background,
        // which counts as damage too; a frame of the app's own has more than
        // one colour.
        if (!painted.contains(d->drawable) && !uniform(dpy, d->drawable)) {
          painted.insert(d->drawable);
          event("x-painted", hex(d->drawable) + " " + title(dpy, d->drawable));
        }
      }
    }

    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {pipeOpen ? pipeFds[0] : -1, POLLIN, 0}};
    int n = poll(fds, 2, 100);
    if (n < 0 && errno != EINTR) break;
    if (pipeOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
      char buf[4096];
      ssize_t got = read(pipeFds[0], buf, sizeof buf);
      if (got <= 0) {
        pipeOpen = false;
      } else {
        partial.append(buf, static_cast<size_t>(got));
        for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
          errLine(partial.substr(0, nl));
          partial.erase(0, nl + 1);
        }
      }
    }
  }
  if (!partial.empty()) errLine(partial);
  event("exit", WIFEXITED(status) ? std::to_string(WEXITSTATUS(status)) : "signal " + std::to_string(WTERMSIG(status)));
  XCloseDisplay(dpy);
  std::fclose(out);
  return 0;
}
