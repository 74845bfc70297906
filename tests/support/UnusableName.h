#pragma once
// What may stand at a file's name where no file can be written: a folder, a FIFO nobody
// reads, a FIFO that a reader holds open, a symbolic link to a FIFO nobody reads, a file
// the writer's user may not write (a read-only file of the user's own, in a folder the
// user may write; another user's file), a link or a file another user put in a shared
// sticky folder (which the system refuses to follow, or to open, where it guards them, for
// root too). Made for a test and looked at again afterwards: whatever was there must still
// be there, byte for byte, and a reader of the FIFO must have got nothing. Beside it,
// `WritableName`: a file the user may write, or a link to one, which a writer writes in
// place or replaces, and the user's set-ID files, which a writer replaces.
//
// The writer runs as `user()`: the test's own user, or for a test run as root (who may
// write any file) an unprivileged one, which a child takes on (`asUser`, `commandAsUser`);
// the set-ID rows are written by this process itself (`commandAsThisProcess`).
// The folder that holds the name is the user's (`makeUsersFolder`), in a folder the test
// made: no folder the test did not make is opened to the user, so a program it runs as
// the user is run from a copy the user may reach, wherever the build stands.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

class UnusableName {
public:
    enum class Kind {
        folder,
        fifo,
        readFifo,
        linkToFifo,
        readOnlyFile,
        othersFile,
        othersLink,
        othersFileInStickyFolder
    };
    struct Row {
        const char* name;
        Kind kind;
        const char* reason;  // what a writer answers for it
        // Refused only to a writer that runs as the user: root may write the file.
        bool byPermission = false;
        const char* word = "";  // what a test's name may carry
    };
    // Every kind of name.
    static constexpr Row kTable[] = {
        {"a folder", Kind::folder, "Is a directory", false, "Folder"},
        {"a FIFO nobody reads", Kind::fifo, "not a regular file", false, "FifoNobodyReads"},
        {"a FIFO that is read", Kind::readFifo, "not a regular file", false, "FifoThatIsRead"},
        {"a link to a FIFO nobody reads", Kind::linkToFifo, "not a regular file", false, "LinkToAFifo"},
        {"a read-only file of the user's", Kind::readOnlyFile, "Permission denied", true, "ReadOnlyFile"},
        {"another user's file", Kind::othersFile, "Permission denied", true, "AnotherUsersFile"},
        {"another user's link in a shared sticky folder", Kind::othersLink, "Permission denied", true,
         "AnotherUsersLinkInAStickyFolder"},
        {"another user's file in a shared sticky folder", Kind::othersFileInStickyFolder, "Permission denied", false,
         "AnotherUsersFileInAStickyFolder"},
    };
    // Another user's file and link need root to make: without it those rows are left out.
    // The system guards links in shared sticky folders only where fs.protected_symlinks is
    // set, and files there only where fs.protected_regular is: elsewhere it follows such a
    // link and opens such a file, and that row is left out with a line that says why.
    static std::vector<Row> rows() {
        std::vector<Row> rows;
        for (const Row& row : kTable) {
            if (const char* why = whyLeftOut(row.kind); !why) rows.push_back(row);
            else if (*why) std::printf("Left out, %s: %s\n", row.name, why);
        }
        return rows;
    }
    // Why `rows` leaves out a kind (empty: without a word); null when it keeps it.
    static const char* whyLeftOut(Kind kind) {
        const bool root = ::geteuid() == 0;
        switch (kind) {
        case Kind::othersFile: return root ? nullptr : "";
        case Kind::othersLink:
            return !root             ? "a link of another user's needs root to make"
                   : !linksGuarded() ? "fs.protected_symlinks is 0: the system follows such a link"
                                     : nullptr;
        case Kind::othersFileInStickyFolder:
            return !root             ? "a file of another user's needs root to make"
                   : !filesGuarded() ? "fs.protected_regular is 0: the system opens such a file"
                                     : nullptr;
        default: return nullptr;
        }
    }

    // Every kind of name, as a test is given it, and the word its name carries.
    static constexpr auto kKinds = [] {
        std::array<Kind, std::size(kTable)> kinds{};
        for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kTable[i].kind;
        return kinds;
    }();
    static const char* word(Kind kind) {
        for (const Row& row : kTable)
            if (row.kind == kind) return row.word;
        return "";
    }
    static std::string nameOf(const testing::TestParamInfo<Kind>& kind) { return word(kind.param); }
    // The row of `kind`; none where `rows` leaves it out (and says why).
    static std::optional<Row> rowOf(Kind kind) {
        for (const Row& row : rows())
            if (row.kind == kind) return row;
        return std::nullopt;
    }

    // The system refuses to follow a link in a sticky folder that others may write, unless
    // the link is the follower's or the folder's owner's.
    static bool linksGuarded() { return setting("/proc/sys/fs/protected_symlinks") >= 1; }
    // The system refuses an open with O_CREAT of a file that stands in a sticky folder that
    // others may write, unless the file is the opener's or the folder's owner's.
    static bool filesGuarded() { return setting("/proc/sys/fs/protected_regular") >= 1; }

    // The user a writer runs as, and its group.
    static uid_t user() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
    static gid_t group() { return ::geteuid() == 0 ? 65534 : ::getegid(); }
    // A user other than the writer, this process and the owner of any folder a test makes:
    // an id that no account on the machine has.
    static constexpr uid_t kStranger = 40001;

    // Makes the folder `name` in `in` the user's, and lets the user reach it through `in`;
    // false when it cannot.
    static bool makeUsersFolder(const TempFolder& in, const std::string& name) {
        const std::filesystem::path folder = in.path() / name;
        std::error_code error;
        std::filesystem::create_directory(folder, error);
        if (!error)
            std::filesystem::permissions(in.path(), std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add, error);
        return !error && (::geteuid() != 0 || ::chown(folder.c_str(), user(), group()) == 0);
    }

    // What `asUser` ran returned (-1 when it could not run), and how its child ended when
    // that was not by handing the value back and exiting 0 ("" then, and without a child).
    struct UserRun {
        int result = -1;
        std::string unexpectedEnd;
    };
    // Runs `work` as the user: in a child that takes on the user's ids when this process is
    // root, else here.
    static UserRun asUser(const std::function<int()>& work) {
        if (::geteuid() != 0) return {work(), ""};
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, "no pipe to the child"};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            const gid_t groups[] = {group()};
            if (::setgroups(1, groups) != 0 || ::setgid(group()) != 0 || ::setuid(user()) != 0) ::_exit(255);
            const int result = work();
            ::_exit(::write(fds[1], &result, sizeof result) == sizeof result ? 0 : 254);
        }
        ::close(fds[1]);
        UserRun run;
        int result = -1;
        ssize_t got = -1;
        while (child > 0 && (got = ::read(fds[0], &result, sizeof result)) < 0 && errno == EINTR) {
        }
        if (got == sizeof result) run.result = result;
        ::close(fds[0]);
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) run.unexpectedEnd = "the child could not be run";
        else if (status != 0) run.unexpectedEnd = "the child ended with " + describeWaitStatus(status);
        return run;
    }

    // The command line that runs `args` (the program's path first) as the user, with the
    // folder `home` in `in` (made the user's) as its home folder and `environment` set.
    // Another user runs the program from a copy of the folder that holds it (an app bundle:
    // the program with its libraries, plug-ins and resources); empty when it cannot.
    static std::vector<std::string> commandAsUser(std::vector<std::string> args, const TempFolder& in,
                                                  const std::string& home,
                                                  const std::vector<std::string>& environment = {}) {
        return command(std::move(args), in, home, environment, true);
    }
    // The same, run as this process's own user (root, for a test run as root).
    static std::vector<std::string> commandAsThisProcess(std::vector<std::string> args, const TempFolder& in,
                                                         const std::string& home,
                                                         const std::vector<std::string>& environment = {}) {
        return command(std::move(args), in, home, environment, false);
    }

    // Said by a test of the rows run as a user who is not root: what `rows` leaves out.
    static void sayWhatIsLeftOut() {
        if (::geteuid() != 0)
            std::printf(
                "Left out, as this user is not root: the rows of a file another user owns, which only root "
                "can make.\n");
    }

    // Puts it at `path`; what a link names goes beside it.
    UnusableName(Kind kind, std::filesystem::path path) : path_(std::move(path)) {
        const bool link = kind == Kind::linkToFifo || kind == Kind::othersLink;
        const std::filesystem::path named = link ? std::filesystem::path(path_.string() + ".named") : path_;
        if (kind == Kind::folder) {
            std::filesystem::create_directories(path_);
        } else if (kind == Kind::readOnlyFile || kind == Kind::othersFile) {
            // The user's own file, or root's, which is another user's when the writer drops to
            // the user.
            if (!writeFile(path_, kind == Kind::readOnlyFile ? 0444 : 0644, "an earlier take",
                           kind == Kind::readOnlyFile ? user() : 0))
                fault_ = path_.string() + " could not be made as asked; ";
        } else if (kind == Kind::othersLink) {
            // A file the user may write, named by a link of root's in the user's folder, made
            // shared and sticky: only the system's rule for links stands in the way.
            if (!writeFile(named, 0644, "an earlier take", user()) || ::chmod(path_.parent_path().c_str(), 01777) != 0)
                fault_ = path_.string() + " could not be made as asked; ";
            std::filesystem::create_symlink(named.filename(), path_);
        } else if (kind == Kind::othersFileInStickyFolder) {
            // A stranger's file that anyone may write, in the user's folder made shared and
            // sticky: only the system's rule for such files stands in the way, for root too.
            if (!writeFile(path_, 0666, "an earlier take", kStranger) ||
                ::chmod(path_.parent_path().c_str(), 01777) != 0)
                fault_ = path_.string() + " could not be made as asked; ";
        } else {
            ::mkfifo(named.c_str(), 0600);
            if (kind == Kind::linkToFifo) std::filesystem::create_symlink(named.filename(), path_);
            // Open at once without a writer, and then held: a writer finds a reader.
            if (kind == Kind::readFifo) reader_ = ::open(named.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        made_ = look();
        if (link) target_ = lookAt(named);
    }
    ~UnusableName() {
        if (reader_ >= 0) ::close(reader_);
    }
    UnusableName(const UnusableName&) = delete;
    UnusableName& operator=(const UnusableName&) = delete;

    // Empty when all is as it was made; else what changed.
    std::string changed() const {
        std::string what = fault_;
        if (!(look() == made_)) what += path_.string() + " is not what was put there; ";
        if (target_.mode) {
            if (!(lookAt(target_.path) == target_)) what += "what the link names changed; ";
        }
        if (reader_ >= 0) {
            char byte;
            if (::read(reader_, &byte, 1) > 0) what += "the FIFO's reader got bytes; ";
        }
        return what;
    }

    // A file with `bytes`, its `mode` and `owner` (the file's group is the owner's); false
    // when it cannot be made so.
    static bool writeFile(const std::filesystem::path& path, mode_t mode, const std::string& bytes, uid_t owner) {
        std::ofstream(path, std::ios::binary) << bytes;
        // The owner first: a change of owner takes a file's set-ID bits away.
        return (::geteuid() != 0 || ::chown(path.c_str(), owner, owner == user() ? group() : owner) == 0) &&
               ::chmod(path.c_str(), mode) == 0;
    }

private:
    static std::vector<std::string> command(std::vector<std::string> args, const TempFolder& in,
                                            const std::string& home, const std::vector<std::string>& environment,
                                            bool asUser) {
        if (!makeUsersFolder(in, home)) return {};
        std::vector<std::string> command;
        if (asUser && ::geteuid() == 0) {
            const std::filesystem::path copy = usersCopy(args.at(0));
            if (copy.empty()) return {};
            args[0] = copy.string();
            command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user()), "--regid=" + std::to_string(group()),
                       "--clear-groups", "--"};
        }
        command.insert(command.end(), {"/usr/bin/env", "HOME=" + (in.path() / home).string()});
        command.insert(command.end(), environment.begin(), environment.end());
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }

    static int setting(const char* file) {
        int value = 0;
        std::ifstream(file) >> value;
        return value;
    }

    // The program's copy, in a copy of the folder that holds it that everyone may read,
    // made once in a folder of the system's temporary one and removed as this process
    // exits; empty when it could not be made.
    static std::filesystem::path usersCopy(const std::filesystem::path& program) {
        namespace fs = std::filesystem;
        static const TempFolder copies;
        static std::map<fs::path, fs::path> made;
        if (const auto found = made.find(program); found != made.end()) return found->second;
        const fs::path place = copies.path() / std::to_string(made.size());
        const fs::path folder = place / program.parent_path().filename();
        std::error_code error;
        fs::create_directory(place, error);
        if (!error)
            fs::copy(program.parent_path(), folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                     error);
        // Read, and searched or run where its owner may.
        const auto open = [&](const fs::path& path) {
            const fs::file_status status = fs::symlink_status(path, error);
            if (error || fs::is_symlink(status)) return;
            const bool search =
                fs::is_directory(status) || (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            fs::permissions(path, fs::perms::others_read | (search ? fs::perms::others_exec : fs::perms::none),
                            fs::perm_options::add, error);
        };
        for (const fs::path& path : {copies.path(), place, folder})
            if (!error) open(path);
        if (!error)
            for (auto entry = fs::recursive_directory_iterator(folder, error);
                 !error && entry != fs::recursive_directory_iterator();) {
                open(entry->path());
                if (!error) entry.increment(error);
            }
        return made[program] = error ? fs::path() : folder / program.filename();
    }

    struct Seen {
        mode_t mode = 0;
        ino_t inode = 0;
        uid_t owner = 0;
        std::string bytes;  // of a file
        std::filesystem::path path;
        bool operator==(const Seen& other) const {
            return mode == other.mode && inode == other.inode && owner == other.owner && bytes == other.bytes;
        }
    };
    static Seen lookAt(const std::filesystem::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return {};
        return {info.st_mode, info.st_ino, info.st_uid, S_ISREG(info.st_mode) ? readFile(path) : std::string(), path};
    }
    Seen look() const { return lookAt(path_); }

    std::filesystem::path path_;
    Seen made_;
    Seen target_;
    int reader_ = -1;
    std::string fault_;
};

// A file the user may write, or a link to one, at a writer's name: written in place, so
// that the file keeps its owner, its mode and its other link, and the link stays a link;
// or replaced whole by a writer that renames a new file over it, which keeps its
// permission bits and is the writer's.
// The kind's word, where a test's listing would show raw bytes.
inline void PrintTo(UnusableName::Kind kind, std::ostream* out) { *out << UnusableName::word(kind); }

class WritableName {
public:
    enum class Kind { file, linkToFile };
    struct Row {
        const char* name;
        Kind kind;
        mode_t mode = 0640;
        // Written by this process (root, for a test run as root) rather than as the user.
        bool byThisProcess = false;
    };
    static std::vector<Row> rows() { return {{"a writable file", Kind::file}, {"a link to one", Kind::linkToFile}}; }
    // For a writer that replaces a file whole, `rows` and the user's set-ID programs, which
    // this process (root, for a test run as root) replaces: the file at the name must never
    // become a set-ID program of root's.
    static std::vector<Row> rowsReplacedWhole() {
        std::vector<Row> rows = WritableName::rows();
        rows.push_back({"a set-user-ID and set-group-ID file of the user's, mode 6777", Kind::file, 06777, true});
        rows.push_back({"a set-user-ID file of the user's, mode 4755", Kind::file, 04755, true});
        return rows;
    }

    // Puts it at `path`: a file of the user's of the row's mode with a second link beside
    // it, or a link to such a file beside it.
    WritableName(Kind kind, std::filesystem::path path) : WritableName(Row{"", kind}, std::move(path)) {}
    WritableName(const Row& row, std::filesystem::path path)
        : path_(std::move(path)),
          file_(row.kind == Kind::file ? path_ : std::filesystem::path(path_.string() + ".target")),
          writer_(row.byThisProcess ? ::geteuid() : UnusableName::user()),
          writersGroup_(row.byThisProcess ? ::getegid() : UnusableName::group()) {
        if (!UnusableName::writeFile(file_, row.mode, "an earlier take", UnusableName::user()))
            fault_ = file_.string() + " could not be made as asked; ";
        std::filesystem::create_hard_link(file_, file_.string() + ".other");
        if (row.kind == Kind::linkToFile) std::filesystem::create_symlink(file_.filename(), path_);
        ::lstat(path_.c_str(), &name_);
        ::stat(file_.c_str(), &fileMade_);
    }

    // The file that is written.
    const std::filesystem::path& file() const { return file_; }

    // Empty when the name and the file are the same ones, with their owner, mode and links;
    // else what changed. The file's bytes may differ.
    std::string changed() const {
        std::string what = fault_;
        struct stat name {};
        struct stat file {};
        if (::lstat(path_.c_str(), &name) != 0 || name.st_ino != name_.st_ino || name.st_mode != name_.st_mode)
            what += path_.string() + " is not what was put there; ";
        if (::stat(file_.c_str(), &file) != 0 || file.st_ino != fileMade_.st_ino || file.st_mode != fileMade_.st_mode ||
            file.st_uid != fileMade_.st_uid || file.st_gid != fileMade_.st_gid || file.st_nlink != 2)
            what += "the file is not the one put there, with its owner, mode and links; ";
        if (readFile(file_) != readFile(file_.string() + ".other")) what += "its other link holds other bytes; ";
        return what;
    }

    // Empty when the name is what was put there (a link stays, naming the file) and leads to
    // a file of the writer's with the permission bits put there and no set-ID or sticky bit;
    // else what changed. The file may be a new one.
    std::string replaced() const {
        std::string what = fault_;
        struct stat name {};
        struct stat led {};
        struct stat file {};
        const bool link = path_ != file_;
        if (::lstat(path_.c_str(), &name) != 0 || (name.st_mode & S_IFMT) != (name_.st_mode & S_IFMT) ||
            (link && name.st_ino != name_.st_ino))
            what += path_.string() + " is not what was put there; ";
        if (::stat(path_.c_str(), &led) != 0 || ::stat(file_.c_str(), &file) != 0 || led.st_ino != file.st_ino)
            what += path_.string() + " does not lead to the file; ";
        if (file.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) what += "the file has a set-ID or sticky bit; ";
        if ((file.st_mode & ~mode_t(07000)) != (fileMade_.st_mode & ~mode_t(07000)) || file.st_uid != writer_ ||
            file.st_gid != writersGroup_)
            what += "the file is not the writer's, with the permission bits put there; ";
        return what;
    }

private:
    std::filesystem::path path_;
    std::filesystem::path file_;
    uid_t writer_;
    gid_t writersGroup_;
    struct stat name_ {};
    struct stat fileMade_ {};
    std::string fault_;
};
