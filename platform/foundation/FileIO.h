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

// Writes `bytes` to a temporary file in the folder of `path`, flushes it and renames it
// over `path`; a file that is replaced keeps its permissions. When `path` is a symbolic
// link, the file it names is written that way and the link is kept. Only a regular file is
// replaced: when `path` (or the file a link names) is a device, FIFO, socket or folder, the
// write is refused with EINVAL. False with errno set on failure, and then whatever was at
// `path` before is left untouched.                                                 [any]
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// The text for a failed `writeFileAtomically` ("not a regular file", or strerror's text).
std::string describeWriteError(int errnoValue);

// The text for the errno values above ("not a regular file", "larger than 4 MB", or
// strerror's text).
std::string describeFileError(int errnoValue, std::uint64_t maxBytes);
