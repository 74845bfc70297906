#pragma once
// The folder scanner: turns one folder on disk into the tree of file and folder nodes that the
// preset browser shows (`fileTree`), deleting the archive debris items named ".DS_Store" and
// "__MACOSX" on the way.
//
// There is one scanner in the program, `FileEnumerator::shared()`. It also carries a
// diagnostic report of the file system (`testFileManager`, `examineFile`) and the download of
// an archive into the app-group container (`downloadFile`); nothing in the product calls them.
//
// [main] `enumerate` and the report run on the thread that uses the tree, the main thread for
// the shared scanner; a scan makes the scanned folder the process's current folder. The
// scanner, the tree, the report and the download print directly on their own thread.

#include <memory>
#include <string>

#include "common/files/FileTree.h"
#include "foundation/FileManager.h"
#include "foundation/URL.h"

// The app-group identifier both programs use for their shared container.
inline constexpr char kAppGroupIdentifier[] = "group.com.vkrn.quolt-brin-phaser";

class FileEnumerator {
public:
    FileEnumerator();
    virtual ~FileEnumerator() = default;

    // The one scanner of the program.                                            [any]
    static const std::shared_ptr<FileEnumerator>& shared();

    std::shared_ptr<FileManager> defaultFileManager;
    std::shared_ptr<FileManager> fileManager;
    std::shared_ptr<FileTree> fileTree;

    // Rebuilds `fileTree` from the folder at `path` and leaves the current folder there.
    // Problems are printed, never returned.                                       [main]
    virtual void enumerate(const std::string& path);

    // The file-system report.                                                     [main]
    void testFileManager();
    void examineFile(const std::string& file, const std::string& path);

    // Fetches `url` into "download.zip" of the app-group container; returns at once and
    // starts the transfer on the main queue one second later.                    [any]
    void downloadFile(const URL& url);
    // A whole number with at least two digits ("07", "-07", "10").
    std::string formatNumber(int64_t number) const;

protected:
    // Makes the root node; false, printing why, when the folder's attributes cannot be read.
    virtual bool createRootNode(const std::string& path);
    virtual void createChildNode(const std::string& subpath, const std::string& path);
};
