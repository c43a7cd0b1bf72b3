// Watches an X screen for two moments and prints each once, with the milliseconds since the
// line "go" arrived on standard input:
//   "frame <ms>"  - some window has drawn: more than 1 % of the screen is no longer black;
//   "prompt <ms>" - a run of 8 pixels of the colour given as the first argument (RRGGBB) is on
//                   screen: the prompt the shell printed has been drawn.
// Build: cc -O2 -o screen_watch screen_watch.c -lX11. Usage: DISPLAY=:n screen_watch ff00ff
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const unsigned long want = strtoul(argv[1], NULL, 16);
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) return 1;
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes at;
    XGetWindowAttributes(dpy, root, &at);
    const int w = at.width, h = at.height;
    printf("ready\n");
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof line, stdin)) return 0;
    const double t0 = now_ms();
    int framed = 0;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (;;) {
        XImage* img = XGetImage(dpy, root, 0, 0, w, h, AllPlanes, ZPixmap);
        if (img) {
            long lit = 0;
            int found = 0;
            for (int y = 0; y < h && !found; y++) {
                int run = 0;
                for (int x = 0; x < w; x++) {
                    const unsigned long p = XGetPixel(img, x, y) & 0xffffff;
                    if (p != 0) lit++;
                    run = p == want ? run + 1 : 0;
                    if (run >= 8) {
                        found = 1;
                        break;
                    }
                }
            }
            XDestroyImage(img);
            const double t = now_ms() - t0;
            if (!framed && (found || lit > (long)w * h / 100)) {
                framed = 1;
                printf("frame %.0f\n", t);
                fflush(stdout);
            }
            if (found) {
                printf("prompt %.0f\n", t);
                fflush(stdout);
                return 0;
            }
        }
        nanosleep(&pause, NULL);
    }
}
