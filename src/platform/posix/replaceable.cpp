#include "platform/posix/replaceable.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows at most
constexpr mode_t kWrittenByOthers = S_IWGRP | S_IWOTH;

std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> parts;
    // Empty names vanish, so doubled and trailing slashes do no harm: "/usr//bin/" gives "usr" and
    // "bin".
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string RealPath(const std::string& path) {
    // With a null buffer realpath allocates the result, which must go back through free; when it
    // fails, the path is returned as given.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? real.get() : path;
}

class Walk {
public:
    explicit Walk(std::string path) : m_path(std::move(path)), m_user(::geteuid()) {}

    Result<> Run() {
        std::string absolute = m_path;
        if (absolute.empty() || absolute.front() != '/') {
            char here[PATH_MAX];
            if (!::getcwd(here, sizeof here)) return Failure{m_path + " could not be checked: " + std::strerror(errno)};
            absolute = Join(here, absolute);
        }
        const std::string rootFolder = "/";
        struct stat root;
        if (::lstat("/", &root) != 0) return Failure{"/ could not be checked: " + std::string(std::strerror(errno))};
        if (auto checked = CheckEntry(rootFolder, root, nullptr); !checked.ok()) return checked;

        std::deque<std::string> rest = Components(absolute);
        std::string folder = rootFolder;
        struct stat folderInfo = root;
        int links = 0;
        while (!rest.empty()) {
            const std::string name = rest.front();
            rest.pop_front();
            if (name == ".") continue;
            if (name == "..") {
                folder = Parent(folder);
                if (::lstat(folder.c_str(), &folderInfo) != 0) return CouldNotCheck(folder);
                continue;
            }
            const std::string entry = Join(folder, name);
            struct stat info;
            if (::lstat(entry.c_str(), &info) != 0) {
                if (errno == ENOENT || errno == ENOTDIR) return Failure{"the program " + m_path + " does not exist"};
                return CouldNotCheck(entry);
            }
            if (auto checked = CheckEntry(entry, info, &folderInfo); !checked.ok()) return checked;
            if (S_ISLNK(info.st_mode)) {
                if (++links > kMaxLinks) return Failure{m_path + " could not be checked: " + std::strerror(ELOOP)};
                char target[PATH_MAX];
                const ssize_t length = ::readlink(entry.c_str(), target, sizeof target - 1);
                if (length < 0) return CouldNotCheck(entry);
                const std::string to(target, static_cast<std::size_t>(length));
                std::deque<std::string> inserted = Components(to);
                rest.insert(rest.begin(), inserted.begin(), inserted.end());
                if (to.front() == '/') {
                    folder = rootFolder;
                    folderInfo = root;
                }
                continue;
            }
            if (rest.empty()) break;
            if (!S_ISDIR(info.st_mode)) return Failure{"the program " + m_path + " does not exist"};
            folder = entry;
            folderInfo = info;
        }
        return {};
    }

private:
    bool Trusted(uid_t owner) const { return owner == 0 || owner == m_user; }

    Failure Replaceable(const std::string& because) const {
        return Failure{RealPath(m_path) + " can be replaced by other users (" + because + ")"};
    }

    Failure CouldNotCheck(const std::string& entry) const {
        return Failure{m_path + " could not be checked: " + entry + ": " + std::strerror(errno)};
    }

    // An entry reached through `folder` (none for "/"): whoever owns it may change it, and
    // whoever may write the folder may put something else in its place.
    Result<> CheckEntry(const std::string& entry, const struct stat& info, const struct stat* folder) const {
        if (!Trusted(info.st_uid)) return Replaceable(entry + " belongs to another user");
        // In a sticky folder only the owner of the entry, the owner of the folder or root may
        // rename or delete it; the entry's owner was checked just above.
        if (folder && (folder->st_mode & kWrittenByOthers) && !(folder->st_mode & S_ISVTX)) {
            return Replaceable(Parent(entry) + " is writable by others");
        }
        // A link's own mode bits are skipped, as Linux shows them as 0777 and does not use them. A
        // folder with mode 1777 passes, a plain file with 0775 does not.
        if (!S_ISLNK(info.st_mode) && (info.st_mode & kWrittenByOthers) &&
            !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))) {
            return Replaceable(entry + " is writable by others");
        }
        return {};
    }

    std::string m_path;
    uid_t m_user;
};

}  // namespace

Result<> OnlyRootOrTheUserCanReplace(const std::string& path) { return Walk(path).Run(); }

}  // namespace platform
