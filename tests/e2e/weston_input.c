/* A Weston module for the Wayland end-to-end cases: pointer input made inside
 * the compositor, so that a click does not depend on the X server handing the
 * pointer's motion to Weston's window (on some X servers it never does, and
 * every click of a session lands at 0,0).
 *
 *   weston --modules=/path/to/quillory-weston-input.so …
 *
 * It reads commands, one a line, from the FIFO named by QUILLORY_WESTON_INPUT
 * (made here), and after each appends "SEQ done" (or "SEQ error …") to the
 * same path with ".log" added, so that a test waits for its own command:
 *
 *   SEQ move X Y          the pointer to X,Y of the compositor's space
 *   SEQ button N press    N is an X button number: 1 2 3 8 9
 *   SEQ button N release
 *
 * Written in the compositor's own layout, not ours.
 */
/* clang-format off */
#include <errno.h>
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <libweston/libweston.h>
#include <libweston/version.h>

/* libweston exports its input entry points but declares them in a header of
 * its own backends only. */
#if WESTON_VERSION_MAJOR >= 12
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time,
                            struct weston_coord_global pos);
#else
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time,
                            double x, double y);
#endif
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat *seat);

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[]);

struct input {
    struct weston_compositor *compositor;
    int fifo;
    FILE *log;
    char line[512];
    size_t used;
};

static struct weston_seat *pointer_seat(struct weston_compositor *compositor)
{
    struct weston_seat *seat;
    wl_list_for_each(seat, &compositor->seat_list, link) {
        if (weston_seat_get_pointer(seat))
            return seat;
    }
    return NULL;
}

static int x_button(int n)
{
    switch (n) {
    case 1: return BTN_LEFT;
    case 2: return BTN_MIDDLE;
    case 3: return BTN_RIGHT;
    case 8: return BTN_SIDE;
    case 9: return BTN_EXTRA;
    default: return -1;
    }
}

/* Runs one command; NULL when done, else what was wrong. */
static const char *run(struct input *in, const char *command)
{
    struct weston_seat *seat = pointer_seat(in->compositor);
    struct timespec now;
    double x, y;
    int n;
    char state[16];

    if (!seat)
        return "no seat with a pointer";
    weston_compositor_get_time(&now);
    if (sscanf(command, "move %lf %lf", &x, &y) == 2) {
#if WESTON_VERSION_MAJOR >= 12
        struct weston_coord_global pos;
        pos.c.x = x;
        pos.c.y = y;
        notify_motion_absolute(seat, &now, pos);
#else
        notify_motion_absolute(seat, &now, x, y);
#endif
        notify_pointer_frame(seat);
        return NULL;
    }
    if (sscanf(command, "button %d %15s", &n, state) == 2) {
        int button = x_button(n);
        if (button < 0)
            return "unknown button";
        if (strcmp(state, "press") != 0 && strcmp(state, "release") != 0)
            return "neither press nor release";
        notify_button(seat, &now, button,
                      strcmp(state, "press") == 0 ? WL_POINTER_BUTTON_STATE_PRESSED
                                                  : WL_POINTER_BUTTON_STATE_RELEASED);
        notify_pointer_frame(seat);
        return NULL;
    }
    return "unknown command";
}

static void answer(struct input *in, char *line)
{
    char *rest = NULL;
    unsigned long seq = strtoul(line, &rest, 10);
    if (rest == line || *rest != ' ') {
        fprintf(in->log, "- error no sequence number: %s\n", line);
    } else {
        const char *error = run(in, rest + 1);
        if (error)
            fprintf(in->log, "%lu error %s\n", seq, error);
        else
            fprintf(in->log, "%lu done\n", seq);
    }
    fflush(in->log);
}

static int readable(int fd, uint32_t mask, void *data)
{
    struct input *in = data;
    (void)mask;
    for (;;) {
        ssize_t got = read(fd, in->line + in->used, sizeof in->line - 1 - in->used);
        if (got <= 0)
            return 0;  /* EAGAIN: all read; the FIFO is held open here too, so never EOF */
        in->used += (size_t)got;
        char *start = in->line, *end;
        while ((end = memchr(start, '\n', in->line + in->used - start))) {
            *end = '\0';
            answer(in, start);
            start = end + 1;
        }
        in->used -= (size_t)(start - in->line);
        memmove(in->line, start, in->used);
        if (in->used == sizeof in->line - 1)
            in->used = 0;  /* a line too long for any command */
    }
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
    (void)argc;
    (void)argv;
    const char *path = getenv("QUILLORY_WESTON_INPUT");
    if (!path || !*path) {
        weston_log("quillory-weston-input: QUILLORY_WESTON_INPUT is not set\n");
        return -1;
    }
    char log_path[4096];
    if (snprintf(log_path, sizeof log_path, "%s.log", path) >= (int)sizeof log_path)
        return -1;
    if (mkfifo(path, 0600) != 0 && errno != EEXIST) {
        weston_log("quillory-weston-input: %s: %s\n", path, strerror(errno));
        return -1;
    }
    struct input *in = calloc(1, sizeof *in);
    if (!in)
        return -1;
    in->compositor = compositor;
    in->fifo = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    in->log = fopen(log_path, "ae");
    if (in->fifo < 0 || !in->log) {
        weston_log("quillory-weston-input: cannot open %s or its log\n", path);
        return -1;
    }
    wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), in->fifo,
                         WL_EVENT_READABLE, readable, in);
    weston_log("quillory-weston-input: reading %s\n", path);
    return 0;
}
