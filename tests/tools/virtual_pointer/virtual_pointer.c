/* Moves and clicks a pointer on a wlroots compositor for the tests, which
 * have no input device there: a virtual pointer (wlroots' protocol) fed from
 * the command line.
 *
 *   virtual_pointer WIDTH HEIGHT STEP...
 *
 * WIDTH x HEIGHT is the compositor's layout in logical pixels, against which
 * positions are given. Steps:
 *   move X Y        the pointer to (X, Y)
 *   press, release  the left button
 *   drag X1 Y1 X2 Y2  press at the first point, move in small steps, release
 *                   at the second
 *   wait MS         pause
 * Exits 0 once the compositor has taken every request, 1 when it offers no
 * virtual pointer, 2 on a wrong command line. */
#include "virtual-pointer-client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

#define LEFT_BUTTON 0x110 /* BTN_LEFT of linux/input-event-codes.h */

static struct zwlr_virtual_pointer_manager_v1* manager;
static struct wl_seat* seat;

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !seat) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

static uint32_t now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

static void pause_ms(long ms) {
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&ts, NULL);
}

struct pointer {
    struct wl_display* display;
    struct zwlr_virtual_pointer_v1* device;
    uint32_t width, height;
};

static void move_to(struct pointer* p, long x, long y) {
    zwlr_virtual_pointer_v1_motion_absolute(p->device, now_ms(), (uint32_t)x, (uint32_t)y, p->width,
                                            p->height);
    zwlr_virtual_pointer_v1_frame(p->device);
    wl_display_roundtrip(p->display);
}

static void button(struct pointer* p, int pressed) {
    zwlr_virtual_pointer_v1_button(p->device, now_ms(), LEFT_BUTTON, pressed ? 1 : 0);
    zwlr_virtual_pointer_v1_frame(p->device);
    wl_display_roundtrip(p->display);
}

static int usage(void) {
    fprintf(stderr, "usage: virtual_pointer WIDTH HEIGHT [move X Y | press | release | "
                    "drag X1 Y1 X2 Y2 | wait MS]...\n");
    return 2;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    struct pointer p = {0};
    p.width = (uint32_t)atol(argv[1]);
    p.height = (uint32_t)atol(argv[2]);
    if (p.width == 0 || p.height == 0) {
        return usage();
    }
    p.display = wl_display_connect(NULL);
    if (!p.display) {
        fprintf(stderr, "virtual_pointer: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(p.display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(p.display);
    if (!manager) {
        fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    p.device = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(p.display);

    for (int i = 3; i < argc; ++i) {
        const char* step = argv[i];
        if (strcmp(step, "move") == 0 && i + 2 < argc) {
            move_to(&p, atol(argv[i + 1]), atol(argv[i + 2]));
            i += 2;
        } else if (strcmp(step, "press") == 0) {
            button(&p, 1);
        } else if (strcmp(step, "release") == 0) {
            button(&p, 0);
        } else if (strcmp(step, "wait") == 0 && i + 1 < argc) {
            pause_ms(atol(argv[i + 1]));
            i += 1;
        } else if (strcmp(step, "drag") == 0 && i + 4 < argc) {
            const long x1 = atol(argv[i + 1]), y1 = atol(argv[i + 2]);
            const long x2 = atol(argv[i + 3]), y2 = atol(argv[i + 4]);
            i += 4;
            move_to(&p, x1, y1);
            pause_ms(50);
            button(&p, 1);
            const int steps = 20;
            for (int s = 1; s <= steps; ++s) {
                pause_ms(15);
                move_to(&p, x1 + (x2 - x1) * s / steps, y1 + (y2 - y1) * s / steps);
            }
            pause_ms(50);
            button(&p, 0);
        } else {
            return usage();
        }
    }
    /* The device goes with the connection; the compositor has handled every
     * request once this round trip returns. */
    wl_display_roundtrip(p.display);
    zwlr_virtual_pointer_v1_destroy(p.device);
    wl_display_disconnect(p.display);
    return 0;
}
