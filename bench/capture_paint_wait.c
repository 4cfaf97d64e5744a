/* Times a program from its start to the moment the screen shows its
 * capture overlay: the root window's pixel at X,Y (which every overlay dims)
 * is read every millisecond until it changes. Prints the milliseconds on
 * standard output, then leaves the program running for the caller to close
 * (Escape) and waits, up to 10 s, until the pixel is back and the program
 * has ended; a program still running then is killed.
 * Usage: capture_paint_wait X Y PROGRAM [ARGUMENT...]
 * Exit status 0, or 1 when nothing changed within 10 s. */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static int pixel(xcb_connection_t *c, xcb_window_t root, int x, int y, uint32_t *value) {
    xcb_get_image_reply_t *r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, 1, 1, ~0u), NULL);
    if (!r) return 0;
    memcpy(value, xcb_get_image_data(r), 4);
    *value &= 0xffffffu;
    free(r);
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s X Y PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const int x = atoi(argv[1]), y = atoi(argv[2]);
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t before = 0, seen = 0;
    if (!pixel(c, root, x, y, &before)) return 2;
    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int changed = 0;
    while (now_ms() - start < 10000) {
        if (pixel(c, root, x, y, &seen) && seen != before) {
            changed = 1;
            break;
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    if (changed) {
        printf("%.1f\n", now_ms() - start);
    }
    fflush(stdout);
    /* The caller closes the overlay; wait for the screen and the program. */
    const double closing = now_ms();
    int status = 0, ended = 0;
    while (now_ms() - closing < 10000) {
        if (!ended && waitpid(child, &status, WNOHANG) == child) ended = 1;
        if (pixel(c, root, x, y, &seen) && seen == before && ended) break;
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, NULL);
    }
    if (!ended) {
        kill(-child, SIGTERM);
        waitpid(child, &status, 0);
    }
    xcb_disconnect(c);
    return changed ? 0 : 1;
}
