// The bench's hands and eyes on an X display: it finds a program's window, types into it with
// the X test extension (the events take the same path as a keyboard's) and reads what the window
// shows from the server. It reads commands from standard input, one a line, and answers each
// with one JSON line:
//   window <pid>                      the largest mapped window whose _NET_WM_PID is <pid>, or 0
//   focus <win>                       raise and focus it, the pointer parked in a corner
//   type <text>                       types the text (ASCII) into the focused window
//   keys <key> ...                    key chords such as Return, ctrl+shift+t, ctrl+Tab
//   wait <pid|win> <rrggbb> <n> <present|absent> <timeout ms> <every ms>
//                                     polls the window until at least n pixels of the colour show
//                                     (or fewer than n do); answers the realtime ms it happened
//   shot <win> <file.ppm>             the window's pixels, for a look
//   echo <win> <keys> <gap ms> <timeout ms>
//                                     keystroke to echo on screen: finds the pixels a typed 'x'
//                                     changes, then times each of <keys> presses (x and BackSpace
//                                     by turns) until that area changes on screen; each press
//                                     waits <gap ms> and up to a frame more at random, so the keys
//                                     fall at every phase of the terminal's frame clock, as a
//                                     person's do
// Used by terminal_window.mjs; built by `make bench`.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* dpy = nullptr;
// How often a wait for an echo reads the screen (ms); XPROBE_POLL_MS sets it.
double poll_every = 0.5;
bool x_error = false;

int on_error(Display*, XErrorEvent*) {
    x_error = true;
    return 0;
}

double mono_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double real_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void sleep_ms(double ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

long window_pid(Window w) {
    static const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
}

void find_windows(Window w, long pid, Window& best, long& best_area) {
    XWindowAttributes a;
    x_error = false;
    if (!XGetWindowAttributes(dpy, w, &a) || x_error) return;
    if (a.map_state == IsViewable && window_pid(w) == pid && long(a.width) * a.height > best_area) {
        best = w;
        best_area = long(a.width) * a.height;
    }
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n) && kids) {
        for (unsigned i = 0; i < n; ++i) find_windows(kids[i], pid, best, best_area);
        XFree(kids);
    }
}

Window window_of(long pid) {
    Window best = 0;
    long area = 0;
    find_windows(DefaultRootWindow(dpy), pid, best, area);
    XSync(dpy, False);
    return best;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The window's pixels in `r` (the whole window when r is empty) as 0xRRGGBB values; empty when
// the window is gone or not viewable.
std::vector<uint32_t> grab(Window w, Rect& r) {
    std::vector<uint32_t> out;
    XWindowAttributes a;
    x_error = false;
    if (!XGetWindowAttributes(dpy, w, &a) || x_error || a.map_state != IsViewable) return out;
    if (r.w <= 0 || r.h <= 0) r = {0, 0, a.width, a.height};
    // What lies off the screen cannot be read.
    int sx = 0, sy = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &sx, &sy, &child);
    const int sw = DisplayWidth(dpy, DefaultScreen(dpy)),
              sh = DisplayHeight(dpy, DefaultScreen(dpy));
    int x0 = std::max({r.x, -sx, 0}), y0 = std::max({r.y, -sy, 0});
    int x1 = std::min({r.x + r.w, sw - sx, a.width}), y1 = std::min({r.y + r.h, sh - sy, a.height});
    if (x1 <= x0 || y1 <= y0) return out;
    r = {x0, y0, x1 - x0, y1 - y0};
    XImage* img = XGetImage(dpy, w, r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    if (!img) return out;
    out.resize(size_t(r.w) * r.h);
    const bool fast = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 &&
                      img->green_mask == 0xff00 && img->blue_mask == 0xff;
    for (int y = 0; y < r.h; ++y) {
        if (fast) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(img->data + y * img->bytes_per_line);
            for (int x = 0; x < r.w; ++x) out[size_t(y) * r.w + x] = row[x] & 0xffffff;
        } else {
            for (int x = 0; x < r.w; ++x)
                out[size_t(y) * r.w + x] = XGetPixel(img, x, y) & 0xffffff;
        }
    }
    XDestroyImage(img);
    return out;
}

void send_keysym(KeySym sym, bool shift, bool ctrl, bool alt) {
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) return;
    // A symbol on the key's shifted level needs Shift.
    if (XkbKeycodeToKeysym(dpy, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy, code, 0, 1) == sym) {
        shift = true;
    }
    auto mod = [](KeySym m, bool down) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), down, CurrentTime);
    };
    if (ctrl) mod(XK_Control_L, true);
    if (alt) mod(XK_Alt_L, true);
    if (shift) mod(XK_Shift_L, true);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift) mod(XK_Shift_L, false);
    if (alt) mod(XK_Alt_L, false);
    if (ctrl) mod(XK_Control_L, false);
    XFlush(dpy);
}

// "ctrl+shift+t", "Return", "ctrl+Tab".
bool send_chord(const std::string& chord) {
    bool shift = false, ctrl = false, alt = false;
    std::string rest = chord;
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
        const std::string m = rest.substr(0, plus);
        if (m == "ctrl")
            ctrl = true;
        else if (m == "shift")
            shift = true;
        else if (m == "alt")
            alt = true;
        else
            return false;
        rest = rest.substr(plus + 1);
    }
    KeySym sym = XStringToKeysym(rest.c_str());
    if (sym == NoSymbol) return false;
    send_keysym(sym, shift, ctrl, alt);
    return true;
}

void type_text(const std::string& text) {
    for (unsigned char c : text) {
        KeySym sym = c == ' ' ? XK_space : c == '\n' ? XK_Return : KeySym(c);
        send_keysym(sym, false, false, false);
        XSync(dpy, False);
    }
}

void focus(Window w) {
    const Atom active = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = active;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: the window manager obeys at once
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(dpy, w);
    // The pointer out of the way: a hover effect would change the screen on its own.
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), DisplayWidth(dpy, DefaultScreen(dpy)) - 1,
                         DisplayHeight(dpy, DefaultScreen(dpy)) - 1, CurrentTime);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

std::string fmt_double(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", v);
    return b;
}

// Waits until the region differs from `before` (or equals it when `same`), polling every `every`
// ms; answers the time it took, or a negative value at the timeout.
double wait_change(Window w, Rect r, const std::vector<uint32_t>& before, double timeout,
                   double every, double t0) {
    for (;;) {
        Rect q = r;
        auto now = grab(w, q);
        if (!now.empty() && now != before) return mono_ms() - t0;
        if (mono_ms() - t0 > timeout) return -1;
        sleep_ms(every);
    }
}

// Waits until the region shows the same pixels for `quiet` ms; answers them.
std::vector<uint32_t> settle(Window w, Rect r, double quiet, double timeout) {
    const double end = mono_ms() + timeout;
    Rect q = r;
    auto last = grab(w, q);
    double since = mono_ms();
    while (mono_ms() < end) {
        sleep_ms(5);
        q = r;
        auto now = grab(w, q);
        if (now != last) {
            last = std::move(now);
            since = mono_ms();
        } else if (mono_ms() - since >= quiet) {
            break;
        }
    }
    return last;
}

std::string echo(Window w, int keys, double gap, double timeout) {
    // The area one typed character changes: its cell and the cursor's.
    Rect whole;
    if (grab(w, whole).empty()) return R"({"error":"the window is not viewable"})";
    auto base = settle(w, whole, 300, 5000);
    send_keysym('x', false, false, false);
    if (wait_change(w, whole, base, timeout, 2, mono_ms()) < 0) {
        return R"({"error":"a typed key changed nothing on screen"})";
    }
    auto typed = settle(w, whole, 200, 5000);
    int x0 = whole.w, y0 = whole.h, x1 = -1, y1 = -1;
    for (int y = 0; y < whole.h; ++y) {
        for (int x = 0; x < whole.w; ++x) {
            if (base[size_t(y) * whole.w + x] != typed[size_t(y) * whole.w + x]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
            }
        }
    }
    send_keysym(XK_BackSpace, false, false, false);
    settle(w, whole, 200, 5000);
    if (x1 < 0) return R"({"error":"the echo left no trace"})";
    const int margin = 4;
    Rect area{x0 - margin, y0 - margin, x1 - x0 + 1 + 2 * margin, y1 - y0 + 1 + 2 * margin};
    std::ostringstream out;
    out << R"({"area":[)" << area.x << ',' << area.y << ',' << area.w << ',' << area.h
        << R"(],"ms":[)";
    int missed = 0;
    // Fixed seed: the same waits for every terminal.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> frame(0.0, 1000.0 / 60);
    for (int i = 0; i < keys; ++i) {
        Rect q = area;
        auto before = grab(w, q);
        const double t0 = mono_ms();
        send_keysym(i % 2 ? XK_BackSpace : 'x', false, false, false);
        const double ms = wait_change(w, q, before, timeout, poll_every, t0);
        if (ms < 0) {
            ++missed;
        } else {
            out << (i - missed ? "," : "") << fmt_double(ms);
        }
        settle(w, q, 20, 2000);
        // A key sent a fixed time after the last echo showed would meet a frame clock at the
        // same phase every time.
        sleep_ms(gap + frame(rng));
    }
    out << R"(],"missed":)" << missed << '}';
    return out.str();
}

long count_colour(const std::vector<uint32_t>& px, uint32_t colour) {
    return std::count(px.begin(), px.end(), colour);
}

std::string handle(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "window") {
        long pid = 0;
        in >> pid;
        return "{\"window\":" + std::to_string(window_of(pid)) + "}";
    }
    if (cmd == "focus") {
        unsigned long w = 0;
        in >> w;
        focus(w);
        return "{}";
    }
    if (cmd == "type") {
        std::string text = line.size() > 5 ? line.substr(5) : "";
        type_text(text);
        return "{}";
    }
    if (cmd == "keys") {
        for (std::string k; in >> k;) {
            if (!send_chord(k)) return "{\"error\":\"unknown key " + k + "\"}";
            XSync(dpy, False);
        }
        return "{}";
    }
    if (cmd == "wait") {
        std::string who, colour, mode;
        long n = 0;
        double timeout = 0, every = 0;
        in >> who >> colour >> n >> mode >> timeout >> every;
        const uint32_t want = std::stoul(colour, nullptr, 16);
        const bool present = mode == "present";
        const double t0 = mono_ms();
        Window w = 0;
        for (;;) {
            if (who.rfind("pid:", 0) == 0) {
                if (!w) w = window_of(std::stol(who.substr(4)));
            } else {
                w = std::stoul(who);
            }
            if (w) {
                Rect r;
                auto px = grab(w, r);
                if (!px.empty() && (count_colour(px, want) >= n) == present) {
                    return "{\"at\":" + fmt_double(real_ms()) + ",\"window\":" + std::to_string(w) +
                           "}";
                }
            }
            if (mono_ms() - t0 > timeout) return R"({"error":"timed out"})";
            sleep_ms(every);
        }
    }
    if (cmd == "shot") {
        // The window's pixels into a PPM file, for a look when a figure seems off.
        unsigned long w = 0;
        std::string file;
        in >> w >> file;
        Rect r;
        auto px = grab(w, r);
        FILE* f = px.empty() ? nullptr : std::fopen(file.c_str(), "wb");
        if (!f) return R"({"error":"no picture"})";
        std::fprintf(f, "P6\n%d %d\n255\n", r.w, r.h);
        for (uint32_t p : px) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
        return "{}";
    }
    if (cmd == "trace") {
        // One key, then every change of the area within `ms`: when a figure seems off.
        unsigned long w = 0;
        std::string key;
        Rect r;
        double ms = 0;
        in >> w >> key >> r.x >> r.y >> r.w >> r.h >> ms;
        Rect q = r;
        auto last = grab(w, q);
        const double t0 = mono_ms();
        if (!send_chord(key)) return R"({"error":"unknown key"})";
        std::string out = "{\"changes\":[";
        bool first = true;
        while (mono_ms() - t0 < ms) {
            Rect q2 = q;
            auto now = grab(w, q2);
            if (now != last) {
                out += (first ? "" : ",") + fmt_double(mono_ms() - t0);
                first = false;
                last = std::move(now);
            }
            sleep_ms(poll_every);
        }
        return out + "]}";
    }
    if (cmd == "echo") {
        unsigned long w = 0;
        int keys = 0;
        double gap = 0, timeout = 0;
        in >> w >> keys >> gap >> timeout;
        return echo(w, keys, gap, timeout);
    }
    return "{\"error\":\"unknown command\"}";
}

}  // namespace

int main() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xprobe: cannot open the display\n");
        return 1;
    }
    int ev = 0, er = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "xprobe: the display has no XTEST extension\n");
        return 1;
    }
    XSetErrorHandler(on_error);
    if (const char* p = std::getenv("XPROBE_POLL_MS")) poll_every = std::atof(p);
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "quit") break;
        std::cout << handle(line) << std::endl;
    }
    XCloseDisplay(dpy);
    return 0;
}
