/* Starts a command on the current X display and measures, from just before its exec:
 *   mapped_ms     a top-level window of its process tree becomes viewable
 *   first_px_ms   that window first shows anything but one flat colour
 *   painted_ms    the page is on the screen: at least --min-red pixels are the brand red
 *                 (255,58,30) of the launch button, and the heading's text is there, at
 *                 least --min-heading dark pixels in the band between the dark navigation
 *                 bar and the button (an empty red button, or a heading whose web font has
 *                 not come yet, does not count)
 * and the CPU time its process tree has run until then (cpu_paint_ms; a process that ended
 * before is not counted), then the memory of the whole process tree, at paint and again after
 * --settle-ms: the sum of Pss over the command and every descendant (/proc/<pid>/smaps_rollup), and, after
 * settling, the tree's distinct resident pages (each physical page once, however many of
 * the tree's processes map it: /proc/<pid>/pagemap, which needs root), a figure that other
 * processes sharing the same libraries do not lower.
 * Then it ends that tree, only the processes it started, and prints one line of figures,
 * with the count of processes outside the tree that run one of the same engines (foreign=)
 * and the window's title.
 *
 * With a window manager the window seen mapped on the root is its frame; the figures are
 * still taken from the client window inside it.
 *
 * The observer is a child subreaper, so processes that their parent leaves behind stay in
 * the tree (and are counted and ended) instead of moving to init.
 *
 *   window_observer [--timeout-ms N] [--settle-ms N] [--min-red N] [--min-heading N] [--tolerance N]
 *                   [--shot FILE.ppm] [--first-shot FILE.ppm] [--breakdown] [--trace] -- command [args...]
 * --shot keeps the last picture, --first-shot the first one that is not flat; --breakdown
 * lists each process's Pss, --trace every grab's red and heading counts (both on standard error).
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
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
    long timeoutMs, settleMs, minRed, minHeading, tolerance;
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
    struct Options o = {20000, 1000, 5000, 800, 12, NULL, NULL, 0, 0, NULL};
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(a, "--breakdown") == 0) {
            o.breakdown = 1;
            continue;
        }
        if (strcmp(a, "--trace") == 0) {
            o.trace = 1;
            continue;
        }
        if (v == NULL) Fail("an option lacks its value");
        if (strcmp(a, "--timeout-ms") == 0) o.timeoutMs = atol(v);
        else if (strcmp(a, "--settle-ms") == 0) o.settleMs = atol(v);
        else if (strcmp(a, "--min-red") == 0) o.minRed = atol(v);
        else if (strcmp(a, "--min-heading") == 0) o.minHeading = atol(v);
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
            if (p == self) {
                out[found++] = pids[i];
                break;
            }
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

/* CPU time the tree's live processes have run, in ms (/proc/<pid>/schedstat, in ns): on a busy
 * machine a steadier figure of the work done than the time on the clock. */
static double TreeCpuMs(void) {
    pid_t tree[kMaxProcs];
    const int n = Descendants(tree);
    double total = 0;
    for (int i = 0; i < n; ++i) {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/schedstat", (int)tree[i]);
        FILE* f = fopen(path, "r");
        if (f == NULL) continue;
        unsigned long long ns = 0;
        if (fscanf(f, "%llu", &ns) == 1) total += (double)ns / 1e6;
        fclose(f);
    }
    return total;
}

/* Appends the page frame numbers of pid's resident pages to *frames. Only mappings with
 * resident pages are read (the engines reserve address space by the gigabyte). */
static void AddResidentFrames(pid_t pid, uint64_t** frames, size_t* count, size_t* capacity) {
    char path[64], line[512];
    snprintf(path, sizeof path, "/proc/%d/smaps", (int)pid);
    FILE* smaps = fopen(path, "r");
    snprintf(path, sizeof path, "/proc/%d/pagemap", (int)pid);
    const int pagemap = open(path, O_RDONLY);
    const long page = sysconf(_SC_PAGESIZE);
    unsigned long start = 0, end = 0;
    long rss = 0;
    static uint64_t entries[8192];
    while (smaps != NULL && pagemap >= 0 && fgets(line, sizeof line, smaps) != NULL) {
        if (sscanf(line, "%lx-%lx ", &start, &end) == 2) continue; /* a mapping's first line; its Rss follows */
        if (sscanf(line, "Rss: %ld kB", &rss) != 1 || rss == 0) continue;
        for (unsigned long at = start / page; at < end / page;) {
            const size_t want = end / page - at < 8192 ? end / page - at : 8192;
            const ssize_t got = pread(pagemap, entries, want * sizeof entries[0], (off_t)(at * sizeof entries[0]));
            if (got <= 0) break;
            for (size_t i = 0; i < (size_t)got / sizeof entries[0]; ++i) {
                if (!(entries[i] >> 63)) continue; /* not present in memory */
                if (*count == *capacity) {
                    *capacity = *capacity ? *capacity * 2 : 65536;
                    *frames = realloc(*frames, *capacity * sizeof **frames);
                    if (*frames == NULL) Fail("out of memory");
                }
                (*frames)[(*count)++] = entries[i] & ((1ULL << 55) - 1);
            }
            at += (size_t)got / sizeof entries[0];
        }
    }
    if (smaps != NULL) fclose(smaps);
    if (pagemap >= 0) close(pagemap);
}

static int CompareFrames(const void* a, const void* b) {
    const uint64_t x = *(const uint64_t*)a, y = *(const uint64_t*)b;
    return x < y ? -1 : x > y;
}

/* The tree's resident memory with each physical page counted once; -1 when the kernel
 * hides the frame numbers (not root). */
static long TreeDistinctKib(void) {
    pid_t tree[kMaxProcs];
    const int n = Descendants(tree);
    uint64_t* frames = NULL;
    size_t count = 0, capacity = 0;
    for (int i = 0; i < n; ++i) AddResidentFrames(tree[i], &frames, &count, &capacity);
    qsort(frames, count, sizeof *frames, CompareFrames);
    size_t distinct = 0;
    int hidden = count > 0;
    for (size_t i = 0; i < count; ++i) {
        if (frames[i] != 0) hidden = 0;
        if (i == 0 || frames[i] != frames[i - 1]) ++distinct;
    }
    free(frames);
    return hidden ? -1 : (long)(distinct * (size_t)(sysconf(_SC_PAGESIZE) / 1024));
}

/* Processes outside the tree that run the same engines: they share the libraries' pages,
 * which lowers the tree's Pss, and they compete for the CPU. */
static int ForeignEngineProcesses(void) {
    static const char* kNames[] = {"WebKitWebProces", "WebKitNetworkPr", "chromium",
                                   "chrome",          "TellvanLauncher", "bare_webkit"};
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
            if (strcmp(name, kNames[k]) == 0) {
                ++foreign;
                break;
            }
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
            while (waitpid(-1, NULL, WNOHANG) > 0) {
            }
            if (Descendants(tree) == 0) break;
            SleepMs(10);
        }
    }
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
}

/* ---- the window ------------------------------------------------------------------ */

static pid_t WindowPid(Display* display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    pid_t pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        pid = (pid_t) * (unsigned long*)data;
    if (data != NULL) XFree(data);
    return pid;
}

/* The window itself when it names its process, else the first one among its descendants
 * that does (a window manager's frame holds the client window a few levels down). */
static Window NamedWindowIn(Display* display, Window window, int depth) {
    if (WindowPid(display, window) >= 0) return window;
    Window root, parent, *children = NULL;
    unsigned count = 0;
    if (depth == 0 || !XQueryTree(display, window, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) found = NamedWindowIn(display, children[i], depth - 1);
    if (children != NULL) XFree(children);
    return found;
}

/* The window of the command's tree that a window mapped on the root shows, if it is a
 * top-level, ordinary, viewable one larger than a stub; else None. */
static Window Candidate(Display* display, Window mapped) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, mapped, &a)) return None;
    if (a.override_redirect || a.class != InputOutput || a.map_state != IsViewable) return None;
    if (a.width <= 10 || a.height <= 10) return None;
    const Window client = NamedWindowIn(display, mapped, 4);
    if (client == None) return mapped; /* the display is the bench's own: an unnamed window is ours */
    return InTree(WindowPid(display, client)) ? client : None;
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
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

struct Frame {
    int width, height;
    long red;     /* pixels within the tolerance of the brand red */
    long heading; /* dark pixels between the navigation bar and the button: the heading's text */
    int flat;     /* every pixel one colour */
    XImage* image;
};

enum {
    kButtonRowRed = 100, /* a row with this many brand-red pixels crosses the button (the logo's letter is smaller) */
    kDarkMax = 100       /* no channel above this: the navigation bar or a letter of the heading */
};

/* The heading's dark pixels: the rows between the last mostly dark row above the button
 * (the navigation bar's bottom) and the button's first row. 0 while either is missing. */
static long HeadingPixels(const long* redInRow, const long* darkInRow, int width, int height) {
    int buttonTop = 0;
    while (buttonTop < height && redInRow[buttonTop] < kButtonRowRed) ++buttonTop;
    int barBottom = buttonTop - 1;
    while (barBottom >= 0 && darkInRow[barBottom] * 2 <= width) --barBottom;
    if (buttonTop == height || barBottom < 0) return 0;
    long dark = 0;
    for (int row = barBottom + 1; row < buttonTop; ++row) dark += darkInRow[row];
    return dark;
}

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
    long* redInRow = calloc((size_t)image->height, sizeof(long));
    long* darkInRow = calloc((size_t)image->height, sizeof(long));
    if (redInRow == NULL || darkInRow == NULL) Fail("out of memory");
    for (int row = 0; row < image->height; ++row) {
        for (int col = 0; col < image->width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            if (p != first) flat = 0;
            const long r = (long)((p & image->red_mask) >> rs), g = (long)((p & image->green_mask) >> gs),
                       b = (long)((p & image->blue_mask) >> bs);
            if (labs(r - 255) <= tolerance && labs(g - 58) <= tolerance && labs(b - 30) <= tolerance) ++redInRow[row];
            if (r <= kDarkMax && g <= kDarkMax && b <= kDarkMax) ++darkInRow[row];
        }
        red += redInRow[row];
    }
    const long heading = HeadingPixels(redInRow, darkInRow, image->width, image->height);
    free(redInRow);
    free(darkInRow);
    if (frame->image != NULL) XDestroyImage(frame->image);
    *frame = (struct Frame){a.width, a.height, red, heading, flat, image};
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
                (window = Candidate(display, event.xmap.window)) != None)
                mappedAt = NowMs();
        }
        if (window != None) break;
        if (CommandEnded(child)) failure = "the command ended before it showed a window";
        else if (NowMs() > deadline) failure = "no window before the time-out";
        else {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
        }
    }

    struct Frame frame = {0, 0, 0, 0, 1, NULL};
    double firstPixelAt = -1, paintedAt = -1;
    while (failure == NULL && paintedAt < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event); /* drained: only the image counts from here */
        }
        if (Grab(display, window, o.tolerance, &frame)) {
            const double now = NowMs();
            if (o.trace)
                fprintf(stderr, "  grab %7.1f ms  red %6ld  heading %5ld  flat %d\n", now - t0, frame.red,
                        frame.heading, frame.flat);
            if (firstPixelAt < 0 && !frame.flat) {
                firstPixelAt = now;
                if (o.firstShot != NULL) WritePpm(o.firstShot, frame.image);
            }
            if (frame.red >= o.minRed && frame.heading >= o.minHeading) paintedAt = now;
        }
        if (paintedAt >= 0) break;
        if (CommandEnded(child)) failure = "the command ended before the page painted";
        else if (NowMs() > deadline) failure = "the page did not paint before the time-out";
        else SleepMs(2);
    }

    int procsAtPaint = 0, procs = 0;
    long pssAtPaint = 0, pss = 0, distinct = 0;
    double cpuAtPaint = 0;
    int foreign = 0;
    char title[128] = "-";
    if (failure == NULL) {
        cpuAtPaint = TreeCpuMs();
        pssAtPaint = TreePssKib(&procsAtPaint, 0);
        SleepMs((double)o.settleMs);
        if (o.breakdown) fprintf(stderr, "process tree after settling:\n");
        pss = TreePssKib(&procs, o.breakdown);
        distinct = TreeDistinctKib();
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
    printf(
        "mapped_ms=%.1f first_px_ms=%.1f painted_ms=%.1f pss_kib=%ld distinct_kib=%ld procs=%d pss_paint_kib=%ld "
        "procs_paint=%d cpu_paint_ms=%.1f red_px=%ld heading_px=%ld size=%dx%d foreign=%d title=%s\n",
        mappedAt - t0, firstPixelAt - t0, paintedAt - t0, pss, distinct, procs, pssAtPaint, procsAtPaint, cpuAtPaint,
        frame.red, frame.heading, frame.width, frame.height, foreign, title);
    XCloseDisplay(display);
    return 0;
}
