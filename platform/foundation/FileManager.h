#pragma once
// The file manager: the few file-system calls the product makes, with the platform's
// names and its way of reporting failure (false or absent, and an NSError through an
// out-parameter in the Cocoa domain with a readable description).
//
// Standard folders: the Documents folder of the user domain is the running bundle's own,
// "${XDG_DATA_HOME:-$HOME/.local/share}/<bundle identifier>/Documents" (the process name
// stands in for a bundle without identifier); it is created when asked for.
//
// Calls may come from any thread; the manager keeps no state of its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/NSError.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListSerialization.h"
#include "foundation/URL.h"

// Attribute keys and the values stored under them.
inline constexpr char NSFileType[] = "NSFileType";                          // text
inline constexpr char NSFileSize[] = "NSFileSize";                          // integer, bytes
inline constexpr char NSFileModificationDate[] = "NSFileModificationDate";  // date
inline constexpr char NSFileCreationDate[] = "NSFileCreationDate";          // date
inline constexpr char NSFileSystemFileNumber[] = "NSFileSystemFileNumber";  // integer (inode)
inline constexpr char NSFilePosixPermissions[] = "NSFilePosixPermissions";  // integer
inline constexpr char NSFileTypeDirectory[] = "NSFileTypeDirectory";
inline constexpr char NSFileTypeRegular[] = "NSFileTypeRegular";
inline constexpr char NSFileTypeSymbolicLink[] = "NSFileTypeSymbolicLink";
inline constexpr char NSFileTypeUnknown[] = "NSFileTypeUnknown";

// Cocoa error codes of file operations beside those of PropertyListSerialization.h.
constexpr long NSFileNoSuchFileError = 4;
constexpr long NSFileWriteInvalidFileNameError = 514;
constexpr long NSFileWriteFileExistsError = 516;
constexpr long NSFileWriteOutOfSpaceError = 640;
constexpr long NSFileWriteVolumeReadOnlyError = 642;

enum class NSSearchPathDirectory { documentDirectory = 9 };
enum NSSearchPathDomainMask : unsigned long { userDomainMask = 1, allDomainsMask = 0x0ffff };

class FileManager {
public:
    // The process's shared manager.                                               [any]
    static std::shared_ptr<FileManager> defaultManager();

    // True when something is at `path` (a symbolic link is followed).
    bool fileExists(const std::string& atPath) const;
    // As above, and tells whether it is a folder.
    bool fileExists(const std::string& atPath, bool* isDirectory) const;

    // Creates the folder; with intermediates, missing parents too and an existing folder
    // is success. `attributes` may give NSFilePosixPermissions.
    bool createDirectory(const URL& at, bool withIntermediateDirectories, const PlistDictionary& attributes,
                         NSErrorPtr* error) const;
    bool createDirectory(const std::string& atPath, bool withIntermediateDirectories, const PlistDictionary& attributes,
                         NSErrorPtr* error) const;

    // The names of the items directly in the folder (hidden ones included), sorted by
    // their bytes so that a listing is the same on every file system; absent on failure.
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& atPath, NSErrorPtr* error) const;
    // The same items as URLs below `at`.
    std::optional<std::vector<URL>> contentsOfDirectory(const URL& at, NSErrorPtr* error) const;

    // Removes the item, a folder with everything inside it.
    bool removeItem(const URL& at, NSErrorPtr* error) const;
    bool removeItem(const std::string& atPath, NSErrorPtr* error) const;

    // Type, size, dates, file number and permissions of the item itself (a symbolic
    // link is not followed); absent on failure.
    std::optional<PlistDictionary> attributesOfItem(const std::string& atPath, NSErrorPtr* error) const;

    // The standard folders; empty when the folder cannot be named or made.
    // The Documents folder is that of the calling code's main bundle (Bundle.h).
    [[gnu::noinline]] std::vector<URL> urls(NSSearchPathDirectory for_, NSSearchPathDomainMask in) const;
};
