#pragma once
// What may stand at a file's name where no file can be written: a folder, a FIFO nobody
// reads, a FIFO that a reader holds open, a symbolic link to a FIFO nobody reads. Made for
// a test and looked at again afterwards: whatever was there must still be there, and a
// reader of the FIFO must have got nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class UnusableName {
public:
    enum class Kind { folder, fifo, readFifo, linkToFifo };
    struct Row {
        const char* name;
        Kind kind;
        const char* reason;  // what a writer answers for it
    };
    static std::vector<Row> rows() {
        return {{"a folder", Kind::folder, "Is a directory"},
                {"a FIFO nobody reads", Kind::fifo, "not a regular file"},
                {"a FIFO that is read", Kind::readFifo, "not a regular file"},
                {"a link to a FIFO nobody reads", Kind::linkToFifo, "not a regular file"}};
    }

    // Puts it at `path`; the FIFO a link names goes beside it.
    UnusableName(Kind kind, std::filesystem::path path) : path_(std::move(path)) {
        const std::filesystem::path fifo =
            kind == Kind::linkToFifo ? std::filesystem::path(path_.string() + ".fifo") : path_;
        if (kind == Kind::folder) {
            std::filesystem::create_directories(path_);
        } else {
            ::mkfifo(fifo.c_str(), 0600);
            if (kind == Kind::linkToFifo) std::filesystem::create_symlink(fifo.filename(), path_);
            // Open at once without a writer, and then held: a writer finds a reader.
            if (kind == Kind::readFifo) reader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
        made_ = look();
        if (kind == Kind::linkToFifo) target_ = lookAt(fifo);
    }
    ~UnusableName() {
        if (reader_ >= 0) ::close(reader_);
    }
    UnusableName(const UnusableName&) = delete;
    UnusableName& operator=(const UnusableName&) = delete;

    // Empty when all is as it was made; else what changed.
    std::string changed() const {
        std::string what;
        const Seen now = look();
        if (now.mode != made_.mode || now.inode != made_.inode) what += path_.string() + " is not what was put there; ";
        if (target_.mode) {
            const Seen fifo = lookAt(target_.path);
            if (fifo.mode != target_.mode || fifo.inode != target_.inode) what += "the FIFO the link names changed; ";
        }
        if (reader_ >= 0) {
            char byte;
            if (::read(reader_, &byte, 1) > 0) what += "the FIFO's reader got bytes; ";
        }
        return what;
    }

private:
    struct Seen {
        mode_t mode = 0;
        ino_t inode = 0;
        std::filesystem::path path;
    };
    static Seen lookAt(const std::filesystem::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return {};
        return {info.st_mode, info.st_ino, path};
    }
    Seen look() const { return lookAt(path_); }

    std::filesystem::path path_;
    Seen made_;
    Seen target_;
    int reader_ = -1;
};
