// The log file's open, on real files: each case lays out a logs folder as a user, another
// user or root may have left it, then opens the file as an ordinary user in a child process
// (so a hang shows as a time-out, and the user's rights are the kernel's to check).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "platform/log_file.h"
#include "platform/text/unicode.h"

namespace {

namespace fs = std::filesystem;

// Users that exist only as numbers: the kernel needs no more.
constexpr uid_t kUser = 64101;
// One expected text below spells this number out ("uid 64102"), so the two must change together.
constexpr uid_t kOtherUser = 64102;
// The expected second and third names repeat this stem literally, with "-2" and "-3" before the
// extension.
constexpr const char* kName = "launcher-2026-12-20_12-00-00.log";

// The places one case works with, all under root, so removing root clears everything. The cases
// receive it const, which is why reader is mutable.
struct Layout {
    fs::path root;  // open to all, root's
    fs::path logs;
    fs::path file;
    fs::path elsewhere;       // a file of the user's outside the logs folder
    mutable int reader = -1;  // a FIFO's reader, held by the test

    // Gives a path its owner, with the same number as group, and its exact mode whatever umask the
    // test runs under. lchown changes a link itself, but chmod would follow it and alter the
    // target, so links skip that step. A failed assertion leaves only this helper; the test's loop
    // checks for it afterwards.
    void Own(const fs::path& path, uid_t uid, mode_t mode) const {
        ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
        if (!fs::is_symlink(path)) {
            ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
        }
    }
    void Folder(uid_t uid, mode_t mode) const {
        fs::create_directory(logs);
        Own(logs, uid, mode);
    }
    // The temporary stream is destroyed at the end of its statement, so the text is on disk before
    // the owner changes.
    void File(const fs::path& path, uid_t uid, mode_t mode, const std::string& text = "theirs\n") const {
        std::ofstream(path) << text;
        Own(path, uid, mode);
    }
};

// Yields an empty string for a file that can't be opened.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the child reports: "opened <path> <size>" or "failed <reason>".
struct Outcome {
    // Stays false when the pipe can't be made or the wait times out. A child that exits without
    // writing still counts as finished, with an empty report that matches no expectation.
    bool finished = false;
    std::string report;
};

// Opens the file as `uid` (root when 0) with the given umask and appends one line.
Outcome OpenAs(uid_t uid, mode_t umask, const fs::path& file) {
    // Giving up root can't be undone and the umask belongs to the whole process, so both happen in
    // a forked child, which reports through this pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        ::umask(umask);
        // The group goes first, because after the switch to an ordinary user the process may no
        // longer change its group. Exit 3 leaves the report empty.
        if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) ::_exit(3);
        auto opened = platform::OpenLogFile(platform::Utf8ToWide(file.string()));
        std::string report;
        if (opened.ok()) {
            platform::LogFile logFile = std::move(opened).value();
            // The size is the one found at opening, before the line below is appended: 0 for a new
            // file, 9 for one holding "earlier\r\n". A failed append replaces this report.
            report = "opened " + logFile.Path() + " " + std::to_string(logFile.SizeWhenOpened());
            if (auto written = logFile.Append("line\r\n"); !written.ok()) report = "failed " + written.reason();
        } else {
            report = "failed " + opened.reason();
        }
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Outcome outcome;
    // Poll returns 1 for data and also when the child closes its end without writing. The read
    // loop then runs to end of file, which can come only because the parent has closed its own
    // write end.
    pollfd wait{pipeFds[0], POLLIN, 0};
    // Generous: only a hang takes this long.
    if (::poll(&wait, 1, 20000) == 1) {
        char buffer[4096];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.report.append(buffer, got);
        outcome.finished = true;
    }
    ::close(pipeFds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return outcome;
}

// Builds a fresh folder tree for a case and removes it. The test also calls both methods by hand
// between cases, so they must bear repeated use.
class LogFileOpen : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out files of other users";
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/log-file-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        layout.root = pattern;
        // mkdtemp creates the folder with mode 0700, which would keep the unprivileged child from
        // reaching anything inside it.
        ASSERT_EQ(::chmod(pattern, 0755), 0);
        layout.logs = layout.root / "logs";
        layout.file = layout.logs / kName;
        layout.elsewhere = layout.root / "users-own-file";
        layout.File(layout.elsewhere, kUser, 0644, "the user's own\n");
    }
    void TearDown() override {
        // Resetting to -1 keeps a later call from closing the same descriptor number again.
        if (layout.reader >= 0) ::close(std::exchange(layout.reader, -1));
        // The root is empty if SetUp skipped before making a folder.
        if (!layout.root.empty()) fs::remove_all(layout.root);
    }

    Layout layout;
};

struct Case {
    const char* name;
    std::function<void(const Layout&)> arrange;
    std::string outcome;  // the report, with the folders' paths as "<logs>" and "<root>"
    uid_t runAs = kUser;
    mode_t umask = 022;
    const char* file = nullptr;  // the file to open, under the root; else the one in logs
};

// The search resumes after the inserted text, so a replacement containing `what` is not expanded
// again. `what` must not be empty, as an empty string is found at every position.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

TEST_F(LogFileOpen, OpensOnlyAFileOfTheUsersOwnInAFolderOnlyRootOrTheUserControls) {
    const std::string file = std::string("<logs>/") + kName;
    const std::string second = "<logs>/launcher-2026-12-20_12-00-00-2.log";
    const Case kCases[] = {
        {"a sticky folder of root's open to all", [](const Layout& l) { l.Folder(0, 01777); }, "opened " + file + " 0"},
        {"the user's own folder", [](const Layout& l) { l.Folder(kUser, 0755); }, "opened " + file + " 0"},
        {"a missing folder is made", [](const Layout& l) { l.Own(l.root, kUser, 0755); }, "opened " + file + " 0"},
        {"a folder of another user", [](const Layout& l) { l.Folder(kOtherUser, 0755); },
         "failed the logs folder <logs> belongs to another user (uid 64102)"},
        {"a folder open to all, not sticky", [](const Layout& l) { l.Folder(0, 0777); },
         "failed the logs folder <logs> is writable by other users and not sticky"},
        {"a folder open to its group", [](const Layout& l) { l.Folder(0, 0775); },
         "failed the logs folder <logs> is writable by other users and not sticky"},
        {"a link in the folder's place",
         [](const Layout& l) {
             // The target is a sticky folder of root's, which passes when it stands at logs
             // itself, so only the link can be the reason for refusal.
             fs::create_directory(l.root / "elsewhere");
             l.Own(l.root / "elsewhere", 0, 01777);
             fs::create_directory_symlink(l.root / "elsewhere", l.logs);
         },
         "failed the logs folder <logs> is a link"},
        {"a file in the folder's place", [](const Layout& l) { l.File(l.logs, 0, 0644); },
         "failed the logs folder <logs> is a file, not a folder"},
        {"a file where a folder above it should be",
         [](const Layout& l) {
             l.Own(l.root, kUser, 0755);
             l.File(l.root / "product", kUser, 0644);
         },
         "failed <root>/product is a file, not a folder", kUser, 022, "product/logs/launcher.log"},
        {"a folder the user may not write", [](const Layout& l) { l.Folder(0, 0755); },
         "failed " + file + " could not be opened: Permission denied"},
        {"a link at the file's name",
         [](const Layout& l) {
             l.Folder(0, 01777);
             fs::create_symlink(l.elsewhere, l.file);
             // The mode 0 is unused here, since Own doesn't chmod links.
             l.Own(l.file, kOtherUser, 0);
         },
         "failed " + file + " is a link"},
        {"a FIFO at the file's name, nobody reading",
         [](const Layout& l) {
             l.Folder(0, 01777);
             // mkfifo's mode is cut by the umask; Own then sets the full 0666. Opening a FIFO for
             // writing normally blocks while nobody reads, which would show as a time-out.
             ASSERT_EQ(::mkfifo(l.file.c_str(), 0666), 0);
             l.Own(l.file, kOtherUser, 0666);
         },
         "failed " + file + " is a FIFO"},
        {"a FIFO at the file's name, held open by its reader",
         [](const Layout& l) {
             l.Folder(0, 01777);
             ASSERT_EQ(::mkfifo(l.file.c_str(), 0666), 0);
             l.Own(l.file, kOtherUser, 0666);
             // O_NONBLOCK lets this open return without a writer. With a reader present a writer's
             // open no longer blocks, so this case checks the refusal itself rather than the
             // absence of a hang.
             l.reader = ::open(l.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(l.reader, 0);
         },
         "failed " + file + " is a FIFO"},
        {"a folder at the file's name",
         [](const Layout& l) {
             l.Folder(0, 01777);
             fs::create_directory(l.file);
             l.Own(l.file, kOtherUser, 0777);
         },
         "failed " + file + " is a folder"},
        {"a hard link to a file of the user's",
         [](const Layout& l) {
             l.Folder(0, 01777);
             // Both names share one file that the user owns with mode 0644, so owner and mode
             // alone would not tell it apart.
             fs::create_hard_link(l.elsewhere, l.file);
         },
         "failed " + file + " has other names (hard links)"},
        {"another user's file of the same second",
         [](const Layout& l) {
             l.Folder(0, 01777);
             l.File(l.file, kOtherUser, 0644);
         },
         "opened " + second + " 0"},
        {"another user's file that all may write",
         [](const Layout& l) {
             l.Folder(0, 01777);
             l.File(l.file, kOtherUser, 0666);
         },
         "opened " + second + " 0"},
        {"other users' files at the name and the next",
         [](const Layout& l) {
             l.Folder(0, 01777);
             l.File(l.file, kOtherUser, 0644);
             l.File(l.logs / "launcher-2026-12-20_12-00-00-2.log", 0, 0644);
         },
         "opened <logs>/launcher-2026-12-20_12-00-00-3.log 0"},
        {"root's run beside a user's file of the same second",
         [](const Layout& l) {
             // Root may write to any user's file, so permissions can't cause the move to the
             // second name; the differing owner does.
             l.Folder(0, 01777);
             l.File(l.file, kUser, 0644);
         },
         "opened " + second + " 0", 0},
        {"the user's own file of the same second",
         [](const Layout& l) {
             l.Folder(0, 01777);
             l.File(l.file, kUser, 0644, "earlier\r\n");
         },
         "opened " + file + " 9"},
        {"the user's own file, left open to others",
         [](const Layout& l) {
             l.Folder(kUser, 0755);
             // The mode starts as 0666, yet the check after opening expects 0644, so opening must
             // also tighten an existing file.
             l.File(l.file, kUser, 0666, "earlier\r\n");
         },
         "opened " + file + " 9"},
        {"a new file under umask 000", [](const Layout& l) { l.Folder(0, 01777); }, "opened " + file + " 0", kUser, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so its folder is removed before each case, the
        // first included, gets a new one.
        TearDown();
        SetUp();
        c.arrange(layout);
        // A fatal assertion inside arrange or SetUp returns only from that function; without this
        // check the case would run on a half-built layout. It ends the remaining cases too.
        if (HasFatalFailure()) return;
        const std::string before = Read(layout.elsewhere);
        const Outcome outcome = OpenAs(c.runAs, c.umask, c.file ? layout.root / c.file : layout.file);
        ASSERT_TRUE(outcome.finished) << "the open did not return";
        const std::string expected =
            Replace(Replace(c.outcome, "<logs>", layout.logs.string()), "<root>", layout.root.string());
        EXPECT_EQ(outcome.report, expected);
        EXPECT_EQ(Read(layout.elsewhere), before) << "a file outside the logs folder was written";
        if (outcome.report.rfind("opened ", 0) == 0) {
            // Cuts the path out between the prefix and the last space: in "opened /tmp/x 9" that
            // space is at 13, so 6 characters are taken from position 7.
            const fs::path opened = outcome.report.substr(7, outcome.report.rfind(' ') - 7);
            struct stat info {};
            // lstat doesn't follow links, so a link at the reported path would not pass for its
            // target.
            ASSERT_EQ(::lstat(opened.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, c.runAs);
            // Under umask 000 this holds only if the mode doesn't depend on the umask.
            EXPECT_EQ(info.st_mode & 0777, 0644u) << "the log is open to others";
            EXPECT_TRUE(Read(opened).ends_with("line\r\n"));
        } else {
            // Nothing new at the file's name or beside it.
            EXPECT_FALSE(fs::exists(layout.logs / "launcher-2026-12-20_12-00-00-2.log"));
        }
    }
}

}  // namespace
