/*
 * Builds the scanner's tree from a folder walk. createRootNode replaces the tree's root. Then each
 * item the enumerator yields becomes a node through createChildNode, which appends it to filelist
 * and has the tree find its parent. Debris items are deleted with their contents and get no node.
 * The walk's level overrides each node's indent, and filelist is emptied at the end. A failure
 * before the walk leaves the previous tree as it was.
 */
#include "common/files/FileEnumerator.h"

#include "foundation/FileManagerWalk.h"
#include "foundation/Print.h"

namespace {

// Finder metadata and the resource folders of archives made on a Mac.
bool isDebris(const std::string& relativePath) {
    // Compares only the last path component: "a/b/__MACOSX" gives "__MACOSX", and a name without a
    // slash is used whole.
    const auto slash = relativePath.rfind('/');
    const std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    return name == ".DS_Store" || name == "__MACOSX";
}

}  // namespace

FileEnumerator::FileEnumerator()
    : defaultFileManager(FileManager::defaultManager()),
      fileManager(std::make_shared<FileManager>()),
      fileTree(std::make_shared<FileTree>()) {}

const std::shared_ptr<FileEnumerator>& FileEnumerator::shared() {
    // A function-local static is built once, on the first call, even with concurrent callers.
    static const std::shared_ptr<FileEnumerator> instance = std::make_shared<FileEnumerator>();
    return instance;
}

void FileEnumerator::enumerate(const std::string& path) {
    if (!changeCurrentDirectoryPath(*fileManager, path)) {
        print("Error: Could not set current path '" + path + "' for the file manager.");
        return;
    }
    // Read back from the manager after the change, not taken from the text of `path`.
    const std::string basePath = currentDirectoryPath(*fileManager);
    const auto enumerator = enumeratorAtPath(*fileManager, path);
    if (!enumerator) {
        print("Error: Could not enumerate the folder '" + path + "'.");
        return;
    }
    // Without a new root the walk would hang the new nodes under the previous tree.
    if (!createRootNode(path)) return;
    fileTree->basePath = basePath;
    // Replaces the attributes createRootNode read with those the enumerator reports for the
    // folder.
    fileTree->root->attributes = enumerator->directoryAttributes();

    while (true) {
        const auto item = enumerator->nextObject();
        // A null item is the only exit from the loop, so this line is printed whenever a walk
        // ends.
        if (!item) {
            print("WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.");
            break;
        }
        if (isDebris(*item)) {
            // Whatever lies inside goes with it, deleted or not.
            enumerator->skipDescendants();
            NSErrorPtr error;
            // Removal goes through the default manager, with the item's path joined to `path`, not
            // to basePath.
            if (!defaultFileManager->removeItem(URL::fileURLWithPath(path + "/" + *item), &error))
                print(error ? error->localizedDescription() : "The item could not be removed.");
            continue;
        }
        createChildNode(*item, path);
        // createChildNode always appends, so the last entry is the node just made.
        const FilePtr& node = fileTree->filelist.back();
        // An item directly in the folder has level 1 and so depth 0.
        const int64_t depth = enumerator->level() - 1;
        if (node->_indent != depth)
            print("WARNUNG: Die Verschachtelungstiefe unterscheidet sich! ( indent: " + std::to_string(node->_indent) +
                  " / level: " + std::to_string(depth) + " )");
        // The enumerator's depth wins over any indent the node got while being made.
        node->_indent = depth;
    }
    // The list served here to reach the newest node; it is emptied once the walk is over.
    fileTree->filelist.clear();
}

bool FileEnumerator::createRootNode(const std::string& path) {
    bool isDirectory = false;
    const bool exists = fileManager->fileExists(path, &isDirectory);
    // A missing path also leaves isDirectory false, so it fails here as well; `exists` is never
    // tested on its own.
    if (!isDirectory) {
        // The folder went away or was replaced since the scan made it the current folder.
        print("Root muss ein Ordner sein.");
        return false;
    }
    auto root = std::make_shared<Folder>();
    root->_indent = 0;
    root->_expanded = true;
    root->rootpath = path;
    root->exists = exists;
    root->isDirectory = isDirectory;
    root->isReadeble = isReadableFileAtPath(*fileManager, path);
    root->isWritable = isWritableFileAtPath(*fileManager, path);
    root->isExecutable = isExecutableFileAtPath(*fileManager, path);
    root->isDeleteble = isDeletableFileAtPath(*fileManager, path);
    NSErrorPtr error;
    const auto attributes = fileManager->attributesOfItem(path, &error);
    if (!attributes) {
        print(error ? error->localizedDescription() : "The attributes could not be read.");
        return false;
    }
    root->attributes = *attributes;
    root->uid = root->getSystemFileNumber();
    fileTree->root = root;
    return true;
}

void FileEnumerator::createChildNode(const std::string& subpath, const std::string& path) {
    const std::string fullPath = path + "/" + subpath;
    bool isDirectory = false;
    const bool exists = fileManager->fileExists(fullPath, &isDirectory);
    // An item that no longer exists also gets a File node, with exists false.
    FilePtr node = isDirectory ? FilePtr(std::make_shared<Folder>()) : std::make_shared<File>();
    node->exists = exists;
    node->isDirectory = isDirectory;
    node->rootpath = path;
    node->setSubpath(subpath);
    fileTree->findParent(node);
    node->isReadeble = isReadableFileAtPath(*fileManager, fullPath);
    node->isWritable = isWritableFileAtPath(*fileManager, fullPath);
    node->isExecutable = isExecutableFileAtPath(*fileManager, fullPath);
    node->isDeleteble = isDeletableFileAtPath(*fileManager, fullPath);
    NSErrorPtr error;
    // Unlike the root, a child whose attributes fail is still added, keeping the attributes it was
    // made with.
    if (auto attributes = fileManager->attributesOfItem(fullPath, &error)) node->attributes = std::move(*attributes);
    else print(error ? error->description() : "The attributes could not be read.");
    node->uid = node->getSystemFileNumber();
    fileTree->filelist.push_back(node);
}

// GCC 12 at -O2 and above reports a false overlap (-Wrestrict) inside the string
// concatenation below once it is inlined; the code copies nothing onto itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string FileEnumerator::formatNumber(int64_t number) const {
    // Worked cases: 7 gives "07" and 10 gives "10"; -7 gives "-7", digits "7", result "-07"; -123
    // stays "-123".
    if (number >= 10) return std::to_string(number);
    if (number >= 0) return "0" + std::to_string(number);
    // A sign, then at least two digits.
    const std::string digits = std::to_string(number).substr(1);
    return "-" + (digits.size() < 2 ? "0" + digits : digits);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
