#pragma once
// More of the platform's file manager: the calls of folder walks, access tests, the process's
// current folder, the temporary folder, the app-group container and copying, beside
// FileManager.h. They take the manager first, as a category of the platform's class would
// add them.
//
// A directory enumerator walks a folder recursively, each folder before the items inside it
// and the items of one folder sorted by their bytes (so that a walk is the same on every file
// system); hidden items are included, and a symbolic link is an item of its own that is never
// followed into. A folder is read when the walk enters it, so a folder removed before that is
// simply skipped.
//
// [any] Calls may come from any thread; the current folder belongs to the whole process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileManager.h"

class NSDirectoryEnumerator {
public:
    explicit NSDirectoryEnumerator(std::string path);

    // The next item as a path relative to the walked folder; absent at the end.
    std::optional<std::string> nextObject();
    // 1 for the item last returned when it lies directly in the walked folder, one more
    // per folder level below.
    int64_t level() const { return level_; }
    // Attributes of the walked folder itself.
    const PlistDictionary& directoryAttributes() const { return directoryAttributes_; }
    // Does not enter the folder last returned.
    void skipDescendants() { skipLast_ = true; }

private:
    struct Level {
        std::string relative;  // "" for the walked folder
        std::vector<std::string> names;
        size_t next = 0;
    };

    std::string path_;
    std::vector<Level> stack_;
    std::string last_;
    bool lastIsFolder_ = false;
    bool skipLast_ = false;
    int64_t level_ = 0;
    PlistDictionary directoryAttributes_;
};

// Null when `path` is no readable folder.
std::shared_ptr<NSDirectoryEnumerator> enumeratorAtPath(const FileManager& manager, const std::string& path);

bool changeCurrentDirectoryPath(const FileManager& manager, const std::string& path);
std::string currentDirectoryPath(const FileManager& manager);

bool isReadableFileAtPath(const FileManager& manager, const std::string& path);
bool isWritableFileAtPath(const FileManager& manager, const std::string& path);
bool isExecutableFileAtPath(const FileManager& manager, const std::string& path);
// True when the folder holding the item lets it be removed.
bool isDeletableFileAtPath(const FileManager& manager, const std::string& path);

// Every item below the folder, recursively, as relative paths in walk order.
std::optional<std::vector<std::string>> subpathsOfDirectoryAtPath(const FileManager& manager, const std::string& path,
                                                                  NSErrorPtr* error);
std::optional<std::vector<std::string>> subpathsAtPath(const FileManager& manager, const std::string& path);

// "$TMPDIR" or "/tmp", as a folder URL.
URL temporaryDirectory(const FileManager& manager);
// "${XDG_DATA_HOME:-$HOME/.local/share}/Group Containers/<identifier>", created when asked
// for; absent when it cannot be named or made.
std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(const FileManager& manager,
                                                                     const std::string& groupIdentifier);

// Copies a file or a folder with its content; an existing destination is an error.
bool copyItem(const FileManager& manager, const URL& at, const URL& to, NSErrorPtr* error);
// Puts `withItemAt` in place of `original` in one rename, so that `original` holds either
// its former content or the new item; `original` need not exist.
bool replaceItem(const FileManager& manager, const URL& original, const URL& withItemAt, NSErrorPtr* error);
