/* Starts a command on the current X display and measures, from just before its exec:
 *   mapped_ms     a top-level window of its process tree becomes viewable
 *   first_px_ms   that window first shows anything but one flat colour
 *   painted_ms    at least --min-red pixels of the window are the brand red (255,58,30)
 * then the memory of the whole process tree (the sum of Pss over the command and every
 * descendant, from /proc/<pid>/smaps_rollup), at paint and again after --settle-ms.
 * Then it ends that tree, only the processes it started, and prints one line of figures,
 * with the count of processes outside the tree that run one of the same engines (foreign=)
 * and the window's title.
 *
 * The observer is a child subreaper, so processes that their parent leaves behind stay in
 * the tree (and are counted and ended) instead of moving to init.
 *
 *   window_observer [--timeout-ms N] [--settle-ms N] [--min-red N] [--tolerance N]
 *                   [--shot FILE.ppm] [--first-shot FILE.ppm] [--breakdown] [--trace] -- command [args...]
 * --shot keeps the last picture, --first-shot the first one that is not flat; --breakdown
 * lists each process's Pss, --trace every grab's red count (both on standard error).
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxProcs = 4096 };

struct Options {
    long timeoutMs, settleMs, minRed, tolerance;
    const char* shot;
    const char* firstShot;
    int breakdown, trace;
    char** command;
};

static double NowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void SleepMs(double ms) {
    struct timespec t = {(time_t)(ms / 1e3), (long)((ms - (long)(ms / 1e3) * 1e3) * 1e6)};
    nanosleep(&t, NULL);
}

static void Fail(const char* what) {
    fprintf(stderr, "window_observer: %s\n", what);
    exit(2);
}

static struct Options ParseOptions(int argc, char** argv) {
    struct Options o = {20000, 1000, 5000, 12, NULL, NULL, 0, 0, NULL};
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--breakdown") == 0) { o.breakdown = 1; continue; }
        if (strcmp(a, "--trace") == 0) { o.trace = 1; continue; }
        if (v == NULL) Fail("an option lacks its value");
        if (strcmp(a, "--timeout-ms") == 0) o.timeoutMs = atol(v);
        else if (strcmp(a, "--settle-ms") == 0) o.settleMs = atol(v);
        else if (strcmp(a, "--min-red") == 0) o.minRed = atol(v);
        else if (strcmp(a, "--tolerance") == 0) o.tolerance = atol(v);
        else if (strcmp(a, "--shot") == 0) o.shot = v;
        else if (strcmp(a, "--first-shot") == 0) o.firstShot = v;
        else Fail("unknown option");
        ++i;
    }
    if (i + 1 >= argc) Fail("usage: window_observer [options] -- command [args...]");
    o.command = argv + i + 1;
    return o;
}

/* ---- the process tree ------------------------------------------------------------ */

static pid_t ParentOf(pid_t pid) {
    char path[64], line[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) return -1;
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = '\0';
    const char* close = strrchr(line, ')'); /* the name may hold blanks and parentheses */
    int parent = -1;
    char state;
    if (close == NULL || sscanf(close + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

/* Every live descendant of this observer (the command and all it started). */
static int Descendants(pid_t* out) {
    pid_t pids[kMaxProcs], parents[kMaxProcs];
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == NULL) return 0;
    struct dirent* entry;
    while ((entry = readdir(proc)) != NULL && count < kMaxProcs) {
        if (!isdigit((unsigned char)entry->d_name[0])) continue;
        pids[count] = atoi(entry->d_name);
        parents[count] = ParentOf(pids[count]);
        if (parents[count] >= 0) ++count;
    }
    closedir(proc);
    int found = 0;
    pid_t self = getpid();
    for (int i = 0; i < count; ++i) {
        pid_t p = parents[i];
        for (int depth = 0; depth < 64 && p > 1; ++depth) {
            if (p == self) { out[found++] = pids[i]; break; }
            int j = 0;
            while (j < count && pids[j] != p) ++j;
            p = j < count ? parents[j] : -1;
        }
    }
    return found;
}

static int InTree(pid_t pid) {
    pid_t tree[kMaxProcs];
    int n = Descendants(tree);
    for (int i = 0; i < n; ++i)
        if (tree[i] == pid) return 1;
    return 0;
}

static long PssKib(pid_t pid) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE* f = fopen(path, "r");
    if (f == NULL) return 0;
    long kib = 0;
    while (fgets(line, sizeof line, f) != NULL)
        if (sscanf(line, "Pss: %ld kB", &kib) == 1) break;
    fclose(f);
    return kib;
}

static void NameOf(pid_t pid, char* name, size_t size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
    FILE* f = fopen(path, "r");
    name[0] = '\0';
    if (f == NULL) return;
    if (fgets(name, (int)size, f) != NULL) name[strcspn(name, "\n")] = '\0';
    fclose(f);
}

static long TreePssKib(int* procs, int breakdown) {
    pid_t tree[kMaxProcs];
    int n = Descendants(tree);
    long total = 0;
    for (int i = 0; i < n; ++i) {
        long kib = PssKib(tree[i]);
        total += kib;
        if (breakdown) {
            char name[64];
            NameOf(tree[i], name, sizeof name);
            fprintf(stderr, "  pss %7ld KiB  pid %d  %s\n", kib, (int)tree[i], name);
        }
    }
    *procs = n;
    return total;
}

/* Processes outside the tree that run the same engines: they share the libraries' pages,
 * which lowers the tree's Pss, and they compete for the CPU. */
static int ForeignEngineProcesses(void) {
    static const char* kNames[] = {"WebKitWebProces", "WebKitNetworkPr", "chromium", "chrome", "TellvanLauncher",
                                   "bare_webkit"};
    pid_t tree[kMaxProcs];
    const int n = Descendants(tree);
    int foreign = 0;
    DIR* proc = opendir("/proc");
    if (proc == NULL) return -1;
    struct dirent* entry;
    while ((entry = readdir(proc)) != NULL) {
        if (!isdigit((unsigned char)entry->d_name[0])) continue;
        const pid_t pid = atoi(entry->d_name);
        int ours = 0;
        for (int i = 0; i < n && !ours; ++i) ours = tree[i] == pid;
        if (ours) continue;
        char name[64];
        NameOf(pid, name, sizeof name);
        for (size_t k = 0; k < sizeof kNames / sizeof kNames[0]; ++k)
            if (strcmp(name, kNames[k]) == 0) { ++foreign; break; }
    }
    closedir(proc);
    return foreign;
}

/* Ends the tree: a polite TERM, then KILL for whoever is left; reaps everything. */
static void EndTree(void) {
    pid_t tree[kMaxProcs];
    for (int round = 0; round < 2; ++round) {
        int n = Descendants(tree);
        if (n == 0) break;
        for (int i = 0; i < n; ++i) kill(tree[i], round == 0 ? SIGTERM : SIGKILL);
        for (double until = NowMs() + 2000; NowMs() < until;) {
            while (waitpid(-1, NULL, WNOHANG) > 0) {}
            if (Descendants(tree) == 0) break;
            SleepMs(10);
        }
    }
    while (waitpid(-1, NULL, WNOHANG) > 0) {}
}

/* ---- the window ------------------------------------------------------------------ */

static pid_t WindowPid(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    pid_t pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        pid = (pid_t) * (unsigned long*)data;
    if (data != NULL) XFree(data);
    return pid;
}

/* A top-level, ordinary, viewable window of the command's tree, larger than a stub. */
static int IsCandidate(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return 0;
    if (a.override_redirect || a.class != InputOutput || a.map_state != IsViewable) return 0;
    if (a.width <= 10 || a.height <= 10) return 0;
    pid_t pid = WindowPid(display, window);
    return pid < 0 || InTree(pid);  /* the display is the bench's own: an unnamed window is ours */
}

/* The window's title without blanks (they would split the figures line), or "-". */
static void TitleOf(Display* display, Window window, char* title, size_t size) {
    XTextProperty text;
    snprintf(title, size, "-");
    if (XGetTextProperty(display, window, &text, XInternAtom(display, "_NET_WM_NAME", False)) == 0 &&
        XGetWMName(display, window, &text) == 0)
        return;
    if (text.value != NULL && text.nitems > 0) {
        snprintf(title, size, "%.*s", (int)text.nitems, (const char*)text.value);
        for (char* c = title; *c != '\0'; ++c)
            if (isspace((unsigned char)*c)) *c = '_';
    }
    if (text.value != NULL) XFree(text.value);
}

static int ChannelShift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) { mask >>= 1; ++shift; }
    return shift;
}

struct Frame {
    int width, height;
    long red;   /* pixels within the tolerance of the brand red */
    int flat;   /* every pixel one colour */
    XImage* image;
};

/* What the screen shows where the window is (as a screenshot would have it). */
static int Grab(Display* display, Window window, long tolerance, struct Frame* frame) {
    XWindowAttributes a;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return 0;
    XTranslateCoordinates(display, window, a.root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, a.root, x, y, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    const int rs = ChannelShift(image->red_mask), gs = ChannelShift(image->green_mask),
              bs = ChannelShift(image->blue_mask);
    const unsigned long first = XGetPixel(image, 0, 0);
    long red = 0;
    int flat = 1;
    for (int row = 0; row < image->height; ++row) {
        for (int col = 0; col < image->width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            if (p != first) flat = 0;
            const long r = (long)((p & image->red_mask) >> rs), g = (long)((p & image->green_mask) >> gs),
                       b = (long)((p & image->blue_mask) >> bs);
            if (labs(r - 255) <= tolerance && labs(g - 58) <= tolerance && labs(b - 30) <= tolerance) ++red;
        }
    }
    if (frame->image != NULL) XDestroyImage(frame->image);
    *frame = (struct Frame){a.width, a.height, red, flat, image};
    return 1;
}

static void WritePpm(const char* path, XImage* image) {
    FILE* f = fopen(path, "wb");
    if (f == NULL) return;
    fprintf(f, "P6\n%d %d\n255\n", image->width, image->height);
    const int rs = ChannelShift(image->red_mask), gs = ChannelShift(image->green_mask),
              bs = ChannelShift(image->blue_mask);
    for (int row = 0; row < image->height; ++row)
        for (int col = 0; col < image->width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            const unsigned char rgb[3] = {(unsigned char)((p & image->red_mask) >> rs),
                                          (unsigned char)((p & image->green_mask) >> gs),
                                          (unsigned char)((p & image->blue_mask) >> bs)};
            fwrite(rgb, 1, 3, f);
        }
    fclose(f);
}

/* ---- the run --------------------------------------------------------------------- */

static pid_t Start(char** command, double* execAt) {
    double* shared = mmap(NULL, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) Fail("mmap");
    *shared = 0;
    pid_t child = fork();
    if (child < 0) Fail("fork");
    if (child == 0) {
        *shared = NowMs();
        char t0[32];
        snprintf(t0, sizeof t0, "%.3f", *shared);
        setenv("WINDOW_OBSERVER_T0_MS", t0, 1); /* lets a traced program print on this clock */
        execvp(command[0], command);
        _exit(127);
    }
    while (*shared == 0 && waitpid(child, NULL, WNOHANG) == 0) SleepMs(0.05);
    *execAt = *shared;
    munmap(shared, sizeof(double));
    return child;
}

static int CommandEnded(pid_t child) {
    int status;
    return waitpid(child, &status, WNOHANG) == child;
}

int main(int argc, char** argv) {
    struct Options o = ParseOptions(argc, argv);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) Fail("no X display");
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) Fail("prctl(PR_SET_CHILD_SUBREAPER)");
    signal(SIGPIPE, SIG_IGN);

    double t0;
    const pid_t child = Start(o.command, &t0);
    const double deadline = t0 + (double)o.timeoutMs;
    const int fd = ConnectionNumber(display);
    Window window = None;
    double mappedAt = -1;
    const char* failure = NULL;

    while (window == None && failure == NULL) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root && window == None &&
                IsCandidate(display, event.xmap.window)) {
                window = event.xmap.window;
                mappedAt = NowMs();
            }
        }
        if (window != None) break;
        if (CommandEnded(child)) failure = "the command ended before it showed a window";
        else if (NowMs() > deadline) failure = "no window before the time-out";
        else {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
        }
    }

    struct Frame frame = {0, 0, 0, 1, NULL};
    double firstPixelAt = -1, paintedAt = -1;
    while (failure == NULL && paintedAt < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);  /* drained: only the image counts from here */
        }
        if (Grab(display, window, o.tolerance, &frame)) {
            const double now = NowMs();
            if (o.trace) fprintf(stderr, "  grab %7.1f ms  red %6ld  flat %d\n", now - t0, frame.red, frame.flat);
            if (firstPixelAt < 0 && !frame.flat) {
                firstPixelAt = now;
                if (o.firstShot != NULL) WritePpm(o.firstShot, frame.image);
            }
            if (frame.red >= o.minRed) paintedAt = now;
        }
        if (paintedAt >= 0) break;
        if (CommandEnded(child)) failure = "the command ended before the page painted";
        else if (NowMs() > deadline) failure = "the page did not paint before the time-out";
        else SleepMs(2);
    }

    int procsAtPaint = 0, procs = 0;
    long pssAtPaint = 0, pss = 0;
    int foreign = 0;
    char title[128] = "-";
    if (failure == NULL) {
        pssAtPaint = TreePssKib(&procsAtPaint, 0);
        SleepMs((double)o.settleMs);
        if (o.breakdown) fprintf(stderr, "process tree after settling:\n");
        pss = TreePssKib(&procs, o.breakdown);
        foreign = ForeignEngineProcesses();
        TitleOf(display, window, title, sizeof title);
        Grab(display, window, o.tolerance, &frame);
        if (o.shot != NULL && frame.image != NULL) WritePpm(o.shot, frame.image);
    }
    EndTree();
    if (failure != NULL) {
        fprintf(stderr, "window_observer: %s\n", failure);
        return 1;
    }
    printf("mapped_ms=%.1f first_px_ms=%.1f painted_ms=%.1f pss_kib=%ld procs=%d pss_paint_kib=%ld procs_paint=%d "
           "red_px=%ld size=%dx%d foreign=%d title=%s\n",
           mappedAt - t0, firstPixelAt - t0, paintedAt - t0, pss, procs, pssAtPaint, procsAtPaint, frame.red,
           frame.width, frame.height, foreign, title);
    XCloseDisplay(display);
    return 0;
}
