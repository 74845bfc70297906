#pragma once
// Whole-file reads and writes for files that come from outside (presets, documents,
// settings): reads take only regular files of a bounded size, writes replace a file only
// once its new content is complete.

#include <cstdint>
#include <filesystem>
#include <string>

// Reads the whole of `path` when it is a regular file (links followed) of at most
// `maxBytes`. A FIFO, device or folder is refused before anything is read from it, so a
// read never blocks on one. False with errno set on failure: EINVAL when `path` is not a
// regular file, EFBIG when it is larger than `maxBytes`.                          [any]
bool readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& bytes);

// Opens `path` for writing as any program opens a name for writing: with O_CREAT, as a
// shell's `>` does, though nothing is cut.                                          [any]
//
// The kernel's rules decide. The file's own permissions say whether the user may write it
// (EACCES). In a sticky folder others may write, the kernel's guards hold for root too,
// where they are set: it follows no link (fs.protected_symlinks) and opens no file
// (fs.protected_regular) that is neither the user's nor the folder owner's (EACCES).
//
// Only a regular file is opened, and only one a look found or one the open made. The name
// is looked at first without being opened: opening a device may already do something, and
// nothing is ever written into a FIFO. Then it is opened, and what was opened must be the
// very file looked at; else it is closed unwritten and the name looked at again. A file the
// open made in place of one removed since the look is removed first, should the name still
// lead to it. Where the look finds nothing, a file is made only where nothing stands, or,
// through a dangling link, the file the link names; a file put there in the meantime is
// looked at before it is opened.
//
// What the look cannot close: someone who may change the name (who may write its folder,
// or a folder or link on the way) may put a device or a FIFO there between the look and the
// open, and that open may already do something, though nothing is written to it. An empty
// file of the user's made or changed at the name in that instant is taken for one the open
// made: removed as such, or written with `made` set; so is a file put at the name between
// that check and the removal. Where the file system keeps times coarser than the clock, a
// file the open made may be taken for one put there, and left.
//
// Returns the descriptor, or -1 with errno set: EISDIR for a folder, EINVAL for anything
// else that is not a regular file, ENOENT for a missing file without `create`, EAGAIN once
// the name has changed at every one of four looks, or the errno of the call that failed
// (EWOULDBLOCK for a file another process holds a lease on). `made` says whether the open
// made the file (only with `create`); `file` is where the file stands: `path`, or the end
// of its links.
int openFileForWriting(const std::filesystem::path& path, bool create, bool& made, std::filesystem::path& file);

// Writes `bytes` to a temporary file beside the file at `path`, flushes it and renames it
// over that file. The new file is the writer's, with the permission bits (read, write and
// run for owner, group and others) of the file it replaces, never its set-user-ID,
// set-group-ID or sticky bit. Only a file that `openFileForWriting` may open is replaced,
// so the same rules decide: when `path` is a symbolic link the file it names is replaced
// and the link kept; a file the user may not write, another user's file the kernel guards
// in a shared sticky folder, and anything that is not a regular file, are refused. False
// with errno set on failure, and then whatever was at `path` before is left untouched. [any]
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// The text for a failed write ("not a regular file" for EINVAL, else strerror's text).
std::string describeWriteError(int errnoValue);

// The text for the errno values above ("not a regular file", "larger than 4 MB", or
// strerror's text).
std::string describeFileError(int errnoValue, std::uint64_t maxBytes);
