/*
 * Carries out the file manager's calls on the POSIX file system and turns a failing errno into a
 * Cocoa-domain NSError whose sentence names the item and, for writes, its folder. Each URL
 * overload takes at.path() and calls the path form. createDirectory builds folders one path prefix
 * at a time through makeFolder, and urls relies on it to make the Documents folder below the data
 * home. Dates in attributesOfItem are seconds since the reference date, derived from the file's
 * timespecs. Failures go through setError into the caller's optional out-parameter.
 */
#include "foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/Bundle.h"
#include "foundation/ProcessInfo.h"

namespace {

// Seconds between 1970-01-01 and the platform's reference date 2001-01-01.
constexpr double kReferenceDateOffset = 978307200.0;

// Picks the family of codes and sentences in fileError for the same errno: ENOENT is a missing
// file when reading, a missing folder when writing.
enum class Operation { read, write, remove };

// The last component of `path` as URL sees it, quoted in the error sentences.
std::string nameOf(const std::string& path) {
    const URL url = URL::fileURLWithPath(path, false);
    return url.lastPathComponent();
}

// The name of the folder holding `path`, used by the write sentences: for "/a/b/c" it is "b".
std::string parentNameOf(const std::string& path) {
    return URL::fileURLWithPath(path, false).deletingLastPathComponent().lastPathComponent();
}

// The Cocoa error the platform gives for a failed file operation, with its sentence; the
// catch-all sentences name the system's reason, as they would say nothing otherwise.
NSErrorPtr fileError(int err, Operation operation, const std::string& path) {
    const std::string name = "“" + nameOf(path) + "”";
    const std::string folder = "“" + parentNameOf(path) + "”";
    long code = 0;
    std::string text;
    switch (operation) {
    case Operation::read:
        if (err == ENOENT) {
            code = NSFileReadNoSuchFileError;
            text = "The file " + name + " couldn’t be opened because there is no such file.";
        } else if (err == EACCES || err == EPERM) {
            code = NSFileReadNoPermissionError;
            text = "The file " + name + " couldn’t be opened because you don’t have permission to view it.";
        } else {
            code = NSFileReadUnknownError;
            text = "The file " + name + " couldn’t be opened: " + std::strerror(err) + ".";
        }
        break;
    case Operation::write:
        // createDirectory reports EEXIST when a folder, or a file in place of the target, already
        // stands at the name.
        if (err == EEXIST) {
            code = NSFileWriteFileExistsError;
            text = "The file " + name + " couldn’t be saved in the folder " + folder +
                   " because a file with the same name already exists.";
        } else if (err == EACCES || err == EPERM) {
            code = NSFileWriteNoPermissionError;
            text = "You don’t have permission to save the file " + name + " in the folder " + folder + ".";
        } else if (err == ENOENT) {
            code = NSFileNoSuchFileError;
            text = "The file " + name + " couldn’t be saved because the folder " + folder + " doesn’t exist.";
        } else if (err == EROFS) {
            code = NSFileWriteVolumeReadOnlyError;
            text = "The file " + name + " couldn’t be saved because the volume is read only.";
        } else if (err == ENOSPC) {
            code = NSFileWriteOutOfSpaceError;
            text = "The file " + name + " couldn’t be saved because there isn’t enough space.";
        } else {
            code = NSFileWriteUnknownError;
            text = "The file " + name + " couldn’t be saved in the folder " + folder + ": " + std::strerror(err) + ".";
        }
        break;
    case Operation::remove:
        if (err == ENOENT) {
            code = NSFileNoSuchFileError;
            text = name + " couldn’t be removed because it doesn’t exist.";
        } else if (err == EACCES || err == EPERM) {
            code = NSFileWriteNoPermissionError;
            text = name + " couldn’t be removed because you don’t have permission to access it.";
        } else {
            code = NSFileWriteUnknownError;
            text = name + " couldn’t be removed: " + std::strerror(err) + ".";
        }
        break;
    }
    // The sentence goes under the localized-description key; the path and strerror's text go with
    // it for callers that look further.
    return NSError::errorWithDomain(
        NSCocoaErrorDomain, code,
        {{NSLocalizedDescriptionKey, text}, {"NSFilePath", path}, {"NSUnderlyingError", std::strerror(err)}});
}

// stat follows links, so a link to a folder counts as a folder and makeFolder accepts it as
// existing.
bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir for one folder; an existing folder counts as made when `existingIsFine`.
int makeFolder(const std::string& path, bool existingIsFine) {
    // The process umask narrows 0777; permissions asked for in the attributes are set afterwards
    // by createDirectory.
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    const int err = errno;
    // EEXIST with a folder there is success; with anything else there the name is taken by a
    // non-folder, reported as ENOTDIR so createDirectory can tell a blocked parent from a blocked
    // target.
    if (err == EEXIST && existingIsFine && isFolder(path)) return 0;
    if (err == EEXIST && existingIsFine) return ENOTDIR;  // a file stands where a folder should be
    return err;
}

// A file modified at Unix time 978307260 s and 500000000 ns gives 60.5 seconds after the reference
// date.
PlistDate dateOf(const struct timespec& t) {
    return PlistDate{double(t.tv_sec) - kReferenceDateOffset + double(t.tv_nsec) / 1e9};
}

// ${XDG_DATA_HOME:-$HOME/.local/share}; empty when neither can be found.
std::string dataHome() {
    // Only an absolute XDG_DATA_HOME is taken; an empty or relative one falls through to the home
    // folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        // With HOME unset or relative, the user database entry of the real user gives the home
        // folder.
        const struct passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/share";
}

}  // namespace

// The first call makes the manager once, even under concurrent first calls, as C++ function-local
// statics guarantee; each call returns a copy of the same shared pointer.
std::shared_ptr<FileManager> FileManager::defaultManager() {
    // Never destroyed: a plug-in loading on another thread at exit may still ask for it.
    static const auto* manager = new std::shared_ptr<FileManager>(std::make_shared<FileManager>());
    return *manager;
}

bool FileManager::fileExists(const std::string& atPath) const { return fileExists(atPath, nullptr); }

// An empty path is reported absent without a stat call; *isDirectory is written on every call,
// false when nothing exists.
bool FileManager::fileExists(const std::string& atPath, bool* isDirectory) const {
    struct stat st;
    const bool exists = !atPath.empty() && ::stat(atPath.c_str(), &st) == 0;
    if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

bool FileManager::createDirectory(const URL& at, bool withIntermediateDirectories, const PlistDictionary& attributes,
                                  NSErrorPtr* error) const {
    return createDirectory(at.path(), withIntermediateDirectories, attributes, error);
}

bool FileManager::createDirectory(const std::string& atPath, bool withIntermediateDirectories,
                                  const PlistDictionary& attributes, NSErrorPtr* error) const {
    // An empty path fails as a missing folder before any system call.
    if (atPath.empty()) {
        setError(error, fileError(ENOENT, Operation::write, atPath));
        return false;
    }
    // Trailing slashes are dropped, a lone "/" kept, so "a/b/" is made and reported as "a/b" and
    // the prefix walk sees no empty last component.
    std::string path = atPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    int err = 0;
    if (withIntermediateDirectories) {
        // Each missing folder from the top down; the first failure ends the walk.
        std::size_t slash = 0;
        // Trace for "/a/b": slash starts at 0, find from 1 gives 2 and prefix "/a"; next find
        // gives npos, substr takes all of "/a/b", and the loop ends. For relative "a/b" the first
        // prefix is "a".
        do {
            slash = path.find('/', slash + 1);
            const std::string prefix = path.substr(0, slash);
            err = makeFolder(prefix, true);
            // A file in place of the folder itself is "exists", in place of a parent "not a folder".
            if (err == ENOTDIR && slash == std::string::npos) err = EEXIST;
        } while (err == 0 && slash != std::string::npos);
    } else {
        // Without intermediates an existing folder fails with EEXIST and a missing parent with
        // ENOENT.
        err = makeFolder(path, false);
    }
    if (err) {
        setError(error, fileError(err, Operation::write, path));
        return false;
    }
    // Permissions reach only the last folder, not parents made on the way, masked to the
    // permission and special bits; chmod's result does not change the outcome.
    if (const PlistValue* mode = attributes.find(NSFilePosixPermissions); mode && mode->integerValue())
        ::chmod(path.c_str(), mode_t(*mode->integerValue() & 07777));
    return true;
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& atPath,
                                                                         NSErrorPtr* error) const {
    // opendir follows a link to a folder; its errno becomes a read error, ENOENT as no such file.
    DIR* dir = ::opendir(atPath.c_str());
    if (!dir) {
        setError(error, fileError(errno, Operation::read, atPath));
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // std::string compares bytes, so order ignores locale and case: "B" sorts before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<URL>> FileManager::contentsOfDirectory(const URL& at, NSErrorPtr* error) const {
    const std::string folder = at.path();
    auto names = contentsOfDirectory(folder, error);
    if (!names) return std::nullopt;
    // The base is marked as a folder so that appending a name yields an item inside it.
    const URL base = URL::fileURLWithPath(folder, true);
    std::vector<URL> urls;
    urls.reserve(names->size());
    for (const auto& name : *names) urls.push_back(base.appendingPathComponent(name));
    return urls;
}

bool FileManager::removeItem(const URL& at, NSErrorPtr* error) const { return removeItem(at.path(), error); }

bool FileManager::removeItem(const std::string& atPath, NSErrorPtr* error) const {
    struct stat st;
    // lstat rather than stat, so a dangling link is still found and removed itself; only a name
    // with nothing there fails here.
    if (atPath.empty() || ::lstat(atPath.c_str(), &st) != 0) {
        setError(error, fileError(atPath.empty() ? ENOENT : errno, Operation::remove, atPath));
        return false;
    }
    std::error_code ec;
    // remove_all takes a link itself without following it, and a folder with everything inside;
    // its error code value is reported as an errno.
    std::filesystem::remove_all(atPath, ec);
    if (ec) {
        setError(error, fileError(ec.value(), Operation::remove, atPath));
        return false;
    }
    return true;
}

std::optional<PlistDictionary> FileManager::attributesOfItem(const std::string& atPath, NSErrorPtr* error) const {
    struct statx sx;
    // AT_SYMLINK_NOFOLLOW describes a link itself; the birth time is asked for, but stx_mask
    // reports it back only where the file system keeps one.
    if (atPath.empty() ||
        ::statx(AT_FDCWD, atPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        setError(error, fileError(atPath.empty() ? ENOENT : errno, Operation::read, atPath));
        return std::nullopt;
    }
    // A device, FIFO or socket is typed unknown.
    const std::string& type = S_ISDIR(sx.stx_mode)   ? NSFileTypeDirectory
                              : S_ISREG(sx.stx_mode) ? NSFileTypeRegular
                              : S_ISLNK(sx.stx_mode) ? NSFileTypeSymbolicLink
                                                     : NSFileTypeUnknown;
    const struct timespec modified { sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec };
    // Not every file system keeps a birth time; the change time is the closest stand-in.
    const struct timespec created = (sx.stx_mask & STATX_BTIME) ? timespec{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}
                                                                : timespec{sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
    PlistDictionary attributes;
    attributes.set(NSFileType, type);
    attributes.set(NSFileSize, static_cast<unsigned long long>(sx.stx_size));
    attributes.set(NSFileModificationDate, dateOf(modified));
    attributes.set(NSFileCreationDate, dateOf(created));
    attributes.set(NSFileSystemFileNumber, static_cast<unsigned long long>(sx.stx_ino));
    // Only the permission and special bits are kept: a mode of 0100644 gives 0644, stored as 420.
    attributes.set(NSFilePosixPermissions, int(sx.stx_mode & 07777));
    return attributes;
}

std::vector<URL> FileManager::urls(NSSearchPathDirectory for_, NSSearchPathDomainMask in) const {
    // Only the user domain's Documents folder is answered; any other folder, or a mask without the
    // user bit, gives an empty list.
    if (for_ != NSSearchPathDirectory::documentDirectory || !(in & userDomainMask)) return {};
    const std::string base = dataHome();
    if (base.empty()) return {};
    // The return address is in the code that called urls, which the noinline mark keeps a real
    // call, so the bundle is the caller's.
    const auto bundle = Bundle::mainForCodeAt(__builtin_return_address(0));
    // A bundle without identifier falls back to the process name.
    std::string identifier = bundle->bundleIdentifier().value_or(ProcessInfo::processInfo()->processName());
    // The identifier names a folder: it must stay one component below the data folder.
    if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos)
        return {};
    // For example "<data home>/<identifier>/Documents"; it is made with parents, and a failure to
    // make it leaves the list empty.
    const std::string documents = base + "/" + identifier + "/Documents";
    if (!createDirectory(documents, true, {}, nullptr)) return {};
    return {URL::fileURLWithPath(documents, true)};
}
