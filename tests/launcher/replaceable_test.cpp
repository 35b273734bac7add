// Who could replace the program before it gets administrator rights, on real folders: each
// case lays out a tree as root, the user or another user may have left it, and asks as an
// ordinary user (a child process whose rights the kernel checks). Then the elevation itself:
// a program that others could replace never reaches the helper.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/posix/replaceable.h"
#include "platform/shell.h"

namespace {

namespace fs = std::filesystem;

// Plain numbers that need no account on the machine: chown and setresuid take ids without looking
// them up.
constexpr uid_t kUser = 64201;
constexpr uid_t kOtherUser = 64202;

// Builds the folders, programs and links of one case under a common root. Names are relative to
// it, and the owner's number serves as the group too.
struct Tree {
    fs::path root;  // root's, 0755, in /tmp (sticky, root's)

    fs::path Folder(const std::string& name, uid_t owner, mode_t mode) const {
        fs::path path = root / name;
        // Missing parents are created as well, but owner and mode are set on the last folder
        // alone: "theirs/opt" leaves "theirs" to the calling root user until Own() is used on it.
        fs::create_directories(path);
        Own(path, owner, mode);
        return path;
    }
    fs::path Program(const std::string& name, uid_t owner, mode_t mode) const {
        fs::path path = root / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its owner and mode change.
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        Own(path, owner, mode);
        return path;
    }
    fs::path Link(const std::string& name, const fs::path& target, uid_t owner) const {
        fs::path path = root / name;
        // The target is stored as given; a relative one is resolved from the folder that holds the
        // link, not from root.
        fs::create_symlink(target, path);
        // lchown changes the link itself, where chown would follow it and change the target's
        // owner.
        EXPECT_EQ(::lchown(path.c_str(), owner, owner), 0);
        return path;
    }
    static void Own(const fs::path& path, uid_t owner, mode_t mode) {
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
        // Sets the mode explicitly because the one given at creation is cut by the umask: 0777
        // would usually come out as 0755.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
};

// The answer for `path` as `uid`: "fine" or the failure's reason.
std::string AskAs(uid_t uid, const fs::path& path) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    // The rights are given up in a child because a real, effective and saved id changed together
    // cannot be taken back; the test itself must stay root to build and remove trees.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The group goes first: once the user id is no longer root's, the process may not switch
        // groups. On failure the child ends without writing, and the empty answer matches no case.
        if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
        const auto answer = platform::OnlyRootOrTheUserCanReplace(path.string());
        const std::string text = answer.ok() ? "fine" : answer.reason();
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    // Reads until every write end is closed. The parent therefore closes its own copy first;
    // otherwise this loop would never see the end.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

class Replaceable : public testing::Test {
protected:
    void SetUp() override {
        // A skip here also keeps the test body from running, and tree.root stays empty.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out folders of other users";
        // An array, not a pointer to a literal: mkdtemp writes the chosen name over the X's.
        char pattern[] = "/tmp/replaceable-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        tree.root = pattern;
        // mkdtemp creates the folder with 0700, through which kUser could not reach anything
        // inside.
        ASSERT_EQ(::chmod(pattern, 0755), 0);
    }
    void TearDown() override {
        // Empty when SetUp() skipped or failed before a folder was made, and then there is nothing
        // to remove.
        if (!tree.root.empty()) fs::remove_all(tree.root);
    }
    Tree tree;
};

// One layout and the exact answer it must give.
struct Case {
    const char* name;
    // Lays out the tree; returns the path asked for.
    std::function<fs::path(const Tree&)> arrange;
    // "fine", or the reason with the tree's root as "<root>".
    std::string answer;
};

TEST_F(Replaceable, OnlyAProgramThatOnlyRootOrTheUserCanReplaceIsFine) {
    const Case kCases[] = {
        {"a program of root's in root's folders",
         [](const Tree& t) {
             t.Folder("opt/quillon", 0, 0755);
             return t.Program("opt/quillon/Tellvan", 0, 0755);
         },
         "fine"},
        {"the user's own program in the user's own folder",
         [](const Tree& t) {
             t.Folder("home", kUser, 0700);
             return t.Program("home/Tellvan", kUser, 0700);
         },
         "fine"},
        {"a program of the user's in a sticky folder all may write",
         [](const Tree& t) {
             // The sticky bit lets only an entry's owner, the folder's owner or root rename or
             // delete it, so write permission for all does no harm to the user's own file.
             t.Folder("shared", 0, 01777);
             return t.Program("shared/Tellvan", kUser, 0755);
         },
         "fine"},
        {"a link of root's through root's folders, up and back",
         [](const Tree& t) {
             t.Folder("opt/quillon/bin", 0, 0755);
             t.Program("opt/quillon/bin/tellvan-2", 0, 0755);
             // Read from opt/quillon, where the link lies: into bin, back up, and into bin again.
             return t.Link("opt/quillon/Tellvan", "bin/../bin/tellvan-2", 0);
         },
         "fine"},
        {"a planted program in a product folder all may write",
         [](const Tree& t) {
             t.Folder("Quillon", 0, 0777);
             return t.Program("Quillon/Quillon.exe", kOtherUser, 0755);
         },
         "<root>/Quillon/Quillon.exe can be replaced by other users (<root>/Quillon is writable by others)"},
        {"a program of root's in a product folder all may write",
         [](const Tree& t) {
             // The file's own owner and mode do not help: whoever may write to a folder without
             // the sticky bit can move the file away and put another in its place.
             t.Folder("Quillon", 0, 0777);
             return t.Program("Quillon/Quillon.exe", 0, 0755);
         },
         "<root>/Quillon/Quillon.exe can be replaced by other users (<root>/Quillon is writable by others)"},
        {"a link chain through a folder all may write",
         [](const Tree& t) {
             t.Folder("opt", 0, 0755);
             t.Program("opt/Tellvan", 0, 0755);
             t.Folder("drop", 0, 0777);
             // The walk is start, drop/next, opt/Tellvan. Both ends lie in folders of root's, and
             // the hop between them decides: the answer names the final program but blames drop.
             t.Link("drop/next", t.root / "opt/Tellvan", 0);
             return t.Link("start", "drop/next", 0);
         },
         "<root>/opt/Tellvan can be replaced by other users (<root>/drop is writable by others)"},
        {"a program all may write",
         [](const Tree& t) {
             t.Folder("opt", 0, 0755);
             return t.Program("opt/Tellvan", 0, 0777);
         },
         "<root>/opt/Tellvan can be replaced by other users (<root>/opt/Tellvan is writable by others)"},
        {"a folder its group may write",
         [](const Tree& t) {
             // Write permission for the group counts as writable by others, even where the group
             // is root's.
             t.Folder("opt", 0, 0775);
             return t.Program("opt/Tellvan", 0, 0755);
         },
         "<root>/opt/Tellvan can be replaced by other users (<root>/opt is writable by others)"},
        {"a program of another user's",
         [](const Tree& t) {
             t.Folder("opt", 0, 0755);
             return t.Program("opt/Tellvan", kOtherUser, 0755);
         },
         "<root>/opt/Tellvan can be replaced by other users (<root>/opt/Tellvan belongs to another user)"},
        {"a folder of another user's above it",
         [](const Tree& t) {
             t.Folder("theirs/opt", 0, 0755);
             // Handed over after opt was made inside it, so just the upper folder belongs to the
             // other user and the answer has to name that one.
             Tree::Own(t.root / "theirs", kOtherUser, 0755);
             return t.Program("theirs/opt/Tellvan", 0, 0755);
         },
         "<root>/theirs/opt/Tellvan can be replaced by other users (<root>/theirs belongs to another user)"},
        {"another user's program in a sticky folder all may write",
         [](const Tree& t) {
             t.Folder("shared", 0, 01777);
             return t.Program("shared/Tellvan", kOtherUser, 0755);
         },
         "<root>/shared/Tellvan can be replaced by other users (<root>/shared/Tellvan belongs to another user)"},
        {"another user's link in a sticky folder all may write",
         [](const Tree& t) {
             t.Folder("opt", 0, 0755);
             t.Program("opt/Tellvan", 0, 0755);
             t.Folder("shared", 0, 01777);
             // The target passes on its own; the link's owner could point it elsewhere, and the
             // sticky bit does not keep an owner from replacing his own entry.
             return t.Link("shared/Tellvan", t.root / "opt/Tellvan", kOtherUser);
         },
         "<root>/opt/Tellvan can be replaced by other users (<root>/shared/Tellvan belongs to another user)"},
        {"a missing program", [](const Tree& t) { return t.root / "opt/Tellvan"; },
         "the program <root>/opt/Tellvan does not exist"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty tree. The framework's SetUp() before the body and TearDown()
        // after it complete the pairs.
        TearDown();
        SetUp();
        const fs::path asked = c.arrange(tree);
        std::string expected = c.answer;
        for (std::size_t at; (at = expected.find("<root>")) != std::string::npos;) {
            // 6 is the length of "<root>". Most reasons hold it twice, hence the loop, which ends
            // because the real path does not contain the marker.
            expected.replace(at, 6, tree.root.string());
        }
        EXPECT_EQ(AskAs(kUser, asked), expected);
    }
}

TEST_F(Replaceable, AProgramOthersCouldReplaceNeverReachesTheElevationHelper) {
    const fs::path helperRan = tree.root / "helper-ran";
    const fs::path helper = tree.Program("helper", 0, 0755);
    // Rewriting the file keeps its mode, so it stays executable. A streamed path comes out in
    // quotes, which the shell takes as one word. The helper leaves its mark, then becomes
    // /bin/true with descriptor 3 closed.
    std::ofstream(helper) << "#!/bin/sh\ntouch " << helperRan << "\nexec /bin/true 3>&-\n";
    tree.Folder("Quillon", 0, 0777);
    tree.Program("Quillon/Quillon.exe", 0, 0755);
    ::setenv("TELLVANLAUNCHER_ELEVATE", helper.c_str(), 1);
    ::setenv("TELLVANLAUNCHER_DRIVE_C", tree.root.c_str(), 1);
    // TELLVANLAUNCHER_DRIVE_C makes the tree's root stand for C:, so this names
    // <root>/Quillon/Quillon.exe.
    const auto refused = platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", L" /a");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), tree.root.string() + "/Quillon/Quillon.exe can be replaced by other users (" +
                                    tree.root.string() + "/Quillon is writable by others)");
    // Has to come before the second call, which creates the mark.
    EXPECT_FALSE(fs::exists(helperRan));

    // Nothing but the folder's mode changes, 0777 to 0755, so the success that follows ties the
    // refusal to that alone.
    Tree::Own(tree.root / "Quillon", 0, 0755);
    EXPECT_TRUE(platform::ShellExecuteRunas(L"C:\\Quillon\\Quillon.exe", L" /a").ok());
    EXPECT_TRUE(fs::exists(helperRan));
}

}  // namespace
