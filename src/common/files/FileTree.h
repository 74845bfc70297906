#pragma once
// The nodes of a scanned folder and the tree that holds them.
//
// `FileEnumerator` (FileEnumerator.h) builds one `File` node per file and one `Folder` node per
// folder below a base folder; `FileTree` keeps the root and `filelist`, the flat list of the
// nodes the preset browser shows as its rows. A node never touches the file system: it is a
// snapshot of what the scanner stored, and every read works on those fields.
//
// [main] Nodes and trees are built and used on the main thread only; nothing is locked.
// Diagnostics (`dumpout`, the search lines, the page and path messages) print directly on the
// calling thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "foundation/PropertyList.h"
#include "foundation/WeakDelegate.h"

class File;
class Folder;
using FilePtr = std::shared_ptr<File>;
using FolderPtr = std::shared_ptr<Folder>;
using FileList = std::vector<FilePtr>;

// Display forms shared by the nodes and the report.
// Medium date and time style in "en_US", local time zone: "Dec 12, 2026 at 1:26:29 PM".
std::string formatMediumDate(std::chrono::system_clock::time_point date);
// Byte count in file style (decimal multiples): "Zero KB", "1 byte", "512 bytes", "3 KB", "1.5 MB".
std::string formatByteCount(int64_t bytes);
// One-line text of a property-list value, as diagnostics print dictionaries and lists:
// ["key": value, ...], [value, ...], texts in quotation marks.
std::string plistDescription(const PlistValue& value);

class FileBase : public std::enable_shared_from_this<FileBase> {
public:
    FileBase();
    virtual ~FileBase() = default;
    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;

    bool _remote = false;
    bool _expanded = false;
    bool _selected = false;
    int64_t _indent = 0;

    int64_t getID() const { return _id; }
    std::string getIDFormatted() const;
    virtual void dumpout() const;

protected:
    // Number of nodes made so far in this process; ids are never reused.
    static int64_t count;
    int64_t _id = -1;
};

class File : public FileBase {
public:
    File() = default;

    int64_t uid = -1;
    std::weak_ptr<File> parent;  // the containing folder; weak so a dropped tree goes away
    std::string rootpath;
    bool exists = false;
    bool isDirectory = false;
    bool isWritable = false;
    bool isReadeble = false;
    bool isExecutable = false;
    bool isDeleteble = false;
    PlistDictionary attributes;

    const std::string& subpath() const { return subpath_; }
    // Every assignment recomputes the depth.
    void setSubpath(std::string subpath);

    virtual std::string getFilePath() const;
    virtual std::string getFileName() const;
    virtual std::string getFileExtension() const;
    virtual std::string getParentPath() const;
    virtual int64_t getSystemFileNumber() const;
    virtual std::string getSystemFileNumberFormatted() const;
    virtual std::chrono::system_clock::time_point getModificationDate() const;
    virtual std::string getModifiedDateFormatted() const;
    virtual std::chrono::system_clock::time_point getCreationDate() const;
    virtual std::string getCreationDateFormatted() const;
    virtual int64_t getFileSize() const;
    virtual std::string getFileSizeFormatted() const;

    virtual void makeExpandedList(FileList& list);
    virtual void setExpanded(bool value);
    virtual void findFileWithUID(const std::string& uid, FilePtr& found);
    virtual void xml(std::string& result, int64_t indent = 0) const;
    virtual void list(std::string& result) const;
    void dumpout() const override;

protected:
    void setSubpathDepth();
    // The dump lines of the fields declared by the node's own class.
    virtual void dumpoutOwnFields(const std::string& tabs) const;
    FilePtr self() { return sharedSelf(this); }

private:
    std::optional<std::chrono::system_clock::time_point> dateAttribute(const std::string& key) const;
    std::optional<int64_t> numberAttribute(const std::string& key) const;

    std::string subpath_;
};

class Folder : public File {
public:
    Folder();

    FileList children;

    void makeExpandedList(FileList& list) override;
    void setExpanded(bool value) override;
    void findFileWithUID(const std::string& uid, FilePtr& found) override;
    void xml(std::string& result, int64_t indent = 0) const override;
    void dumpout() const override;

protected:
    void dumpoutOwnFields(const std::string& tabs) const override;
};

// The platform's file-provider identifiers that name the root instead of a file number.
inline constexpr char NSFileProviderRootContainerItemIdentifier[] = "NSFileProviderRootContainerItemIdentifier";
inline constexpr char NSFileProviderWorkingSetContainerItemIdentifier[] =
    "NSFileProviderWorkingSetContainerItemIdentifier";

class FileTree {
public:
    std::string basePath;
    FolderPtr root;
    FileList filelist;

    // Attaches `node` to its parent folder: the newest folder in `filelist` whose subpath is
    // the node's parent path, else the root.
    void findParent(const FilePtr& node);
    void clearList() { filelist.clear(); }
    // Rebuilds `filelist` as the pre-order walk of the shown nodes below the root.
    void makeExpandedList();
    void setExpanded(bool value);
    void dumpout() const;
    void dumpoutRoot() const;
    std::string xml() const;
    std::string list() const;
    FilePtr findFileWithUID(const std::string& uid) const;
    void makeExpandedPage(const std::string& identifier);
    void makeExpandedPath(const std::string& identifier);

private:
    // Shows the node named by `identifier` with its direct children; the found folder or null.
    FolderPtr expandFound(const std::string& identifier);
};
