/*
 * Adds the walk, access-test and folder calls that take the manager as first argument.
 * NSDirectoryEnumerator keeps a stack of levels, each a sorted name list with the index of its
 * next name; nextObject returns one relative path per call and enters the folder it returned last
 * only on the following call, which lets skipDescendants act in between. subpathsOfDirectoryAtPath
 * drives an enumerator to its end. The data-home and container paths follow the XDG rule.
 */
#include "foundation/FileManagerWalk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// An empty relative path stands for the walked folder itself.
std::string joinPath(const std::string& folder, const std::string& relative) {
    if (relative.empty()) return folder;
    return folder + "/" + relative;
}

// Names of the folder's items, sorted by their bytes; absent with errno when unreadable.
std::optional<std::vector<std::string>> folderNames(const std::string& path, int* err) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        if (err) *err = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// lstat, so a link to a folder is no folder here and the walk never follows it.
bool isRealFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Drops one trailing slash, then cuts at the last one: "a/b/" gives "a", "file" gives ".", "/x"
// gives "/".
std::string parentFolder(const std::string& path) {
    const std::string p = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// ${XDG_DATA_HOME:-$HOME/.local/share}; empty when neither is set.
std::string dataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    // Without an absolute HOME the result is empty and no container is named.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.local/share";
    return {};
}

}  // namespace

// An unreadable folder leaves the stack empty, so the first nextObject returns nothing; the
// folder's own attributes come from the shared manager, a link not followed.
NSDirectoryEnumerator::NSDirectoryEnumerator(std::string path) : path_(std::move(path)) {
    if (auto names = folderNames(path_, nullptr)) stack_.push_back({"", std::move(*names), 0});
    if (auto attributes = FileManager::defaultManager()->attributesOfItem(path_, nullptr))
        directoryAttributes_ = std::move(*attributes);
}

std::optional<std::string> NSDirectoryEnumerator::nextObject() {
    // Enter the folder returned last, unless told not to.
    if (lastIsFolder_ && !skipLast_) {
        if (auto names = folderNames(joinPath(path_, last_), nullptr)) stack_.push_back({last_, std::move(*names), 0});
    }
    lastIsFolder_ = false;
    skipLast_ = false;
    while (!stack_.empty() && stack_.back().next >= stack_.back().names.size()) stack_.pop_back();
    // Used-up levels are popped first, so an empty stack means the whole walk is over.
    if (stack_.empty()) return std::nullopt;
    Level& top = stack_.back();
    const std::string& name = top.names[top.next++];
    last_ = top.relative.empty() ? name : top.relative + "/" + name;
    // Stack depth is the level: an item in the walked folder gives 1, one inside its subfolder "a"
    // gives 2.
    level_ = int64_t(stack_.size());
    // Checked with lstat when returned, so a link to a folder is an item but never entered.
    lastIsFolder_ = isRealFolder(joinPath(path_, last_));
    return last_;
}

std::shared_ptr<NSDirectoryEnumerator> enumeratorAtPath(const FileManager& manager, const std::string& path) {
    bool isDirectory = false;
    // fileExists follows links, so a link to a folder may be walked; read and search permission
    // are both needed to list and enter it.
    if (!manager.fileExists(path, &isDirectory) || !isDirectory || ::access(path.c_str(), R_OK | X_OK) != 0)
        return nullptr;
    return std::make_shared<NSDirectoryEnumerator>(path);
}

bool changeCurrentDirectoryPath(const FileManager&, const std::string& path) {
    // chdir changes the folder of the whole process, for every thread.
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

std::string currentDirectoryPath(const FileManager&) {
    std::error_code ec;
    const auto current = std::filesystem::current_path(ec);
    // Empty when the current folder cannot be found.
    return ec ? std::string() : current.string();
}

bool isReadableFileAtPath(const FileManager&, const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }
bool isWritableFileAtPath(const FileManager&, const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }
bool isExecutableFileAtPath(const FileManager&, const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool isDeletableFileAtPath(const FileManager&, const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    // lstat, so a dangling link counts; the item's own permissions play no part, only write and
    // search on its folder.
    return ::access(parentFolder(path).c_str(), W_OK | X_OK) == 0;
}

std::optional<std::vector<std::string>> subpathsOfDirectoryAtPath(const FileManager& /*manager*/,
                                                                  const std::string& path, NSErrorPtr* error) {
    int err = 0;
    // The top folder is read once here to report its errno; the enumerator reads it again.
    if (!folderNames(path, &err)) {
        setError(error, NSError::posix(err, path));
        return std::nullopt;
    }
    std::vector<std::string> paths;
    NSDirectoryEnumerator walk(path);
    while (auto item = walk.nextObject()) paths.push_back(*item);
    return paths;
}

std::optional<std::vector<std::string>> subpathsAtPath(const FileManager& manager, const std::string& path) {
    return subpathsOfDirectoryAtPath(manager, path, nullptr);
}

URL temporaryDirectory(const FileManager&) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or relative TMPDIR falls back to /tmp.
    return URL::fileURLWithPath(tmp && tmp[0] == '/' ? tmp : "/tmp", true);
}

std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(const FileManager& manager,
                                                                     const std::string& groupIdentifier) {
    const std::string home = dataHome();
    // An empty identifier or one holding '/' is refused, keeping the container one component below
    // "Group Containers".
    if (home.empty() || groupIdentifier.empty() || groupIdentifier.find('/') != std::string::npos) return std::nullopt;
    const std::string path = home + "/Group Containers/" + groupIdentifier;
    if (!manager.createDirectory(path, true, {}, nullptr)) return std::nullopt;
    return URL::fileURLWithPath(path, true);
}

bool copyItem(const FileManager& manager, const URL& at, const URL& to, NSErrorPtr* error) {
    // Any existing destination ends the copy with EEXIST before anything is written.
    if (manager.fileExists(to.path()) || ::access(to.path().c_str(), F_OK) == 0) {
        setError(error, NSError::posix(EEXIST, to.path()));
        return false;
    }
    std::error_code ec;
    // recursive copies a folder's content; copy_symlinks copies links as links, not what they
    // name.
    std::filesystem::copy(at.path(), to.path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, ec);
    if (ec) {
        setError(error, NSError::posix(ec.value(), to.path()));
        return false;
    }
    return true;
}

bool replaceItem(const FileManager&, const URL& original, const URL& withItemAt, NSErrorPtr* error) {
    // rename replaces `original` in one step when both lie on one file system; across file systems
    // it fails with EXDEV and nothing moves.
    if (::rename(withItemAt.path().c_str(), original.path().c_str()) != 0) {
        setError(error, NSError::posix(errno, original.path()));
        return false;
    }
    return true;
}
