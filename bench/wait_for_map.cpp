// Starts a program and prints how long it took until the X server mapped a
// top-level window of the given size, in milliseconds, and the program's
// process id: "MS PID". The program goes on running, its output on standard
// error. Exits with 1 when the program ends before, or nothing is mapped within
// a minute.
// usage: wait_for_map WIDTHxHEIGHT PROGRAM [ARG]...
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char *argv[])
{
    unsigned width, height;
    if (argc < 3 || sscanf(argv[1], "%ux%u", &width, &height) != 2) {
        fprintf(stderr, "usage: wait_for_map WIDTHxHEIGHT PROGRAM [ARG]...\n");
        return 2;
    }
    xcb_connection_t *x = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(x)) {
        fprintf(stderr, "wait_for_map: cannot open the X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_request_check(x, xcb_change_window_attributes_checked(x, root, XCB_CW_EVENT_MASK, &mask));

    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        // The program's output is not ours: whoever reads ours waits for its
        // end, and the program goes on running.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        close(xcb_get_file_descriptor(x));
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }

    struct pollfd wait = {xcb_get_file_descriptor(x), POLLIN, 0};
    while (now_ms() - start < 60000) {
        xcb_generic_event_t *event;
        while ((event = xcb_poll_for_event(x))) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window = ((xcb_map_notify_event_t *)event)->window;
                const double mapped = now_ms();
                xcb_get_geometry_reply_t *g =
                    xcb_get_geometry_reply(x, xcb_get_geometry(x, window), NULL);
                if (g && g->width == width && g->height == height) {
                    printf("%.1f %d\n", mapped - start, (int)child);
                    return 0;
                }
                free(g);
            }
            free(event);
        }
        if (xcb_connection_has_error(x) || waitpid(child, NULL, WNOHANG) == child)
            return 1;
        poll(&wait, 1, 100);
    }
    kill(child, SIGTERM);
    return 1;
}
