/*
 * Scans temporary folders with FileEnumerator::enumerate, which moves the process's current folder
 * to the scanned one and deletes debris named .DS_Store or __MACOSX. It also replaces fileTree
 * with a new tree whose root holds the items found. The flat filelist stays empty after a scan
 * until makeExpandedList builds it from the folders' expanded flags, which the rows and node
 * helpers do. Since the current folder is shared by the whole process, the fixture saves it at
 * construction and restores it in TearDown. Other tests cover formatNumber and the examineFile and
 * testFileManager reports printed to stdout.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/files/FileEnumerator.h"
#include "foundation/FileManagerWalk.h"
#include "foundation/Print.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The whole of stdout from a successful scan in these tests: the walk prints this single line when
// it ends.
const std::string kEndOfWalk = "WARNUNG:  Unbekannter Typ des Dateiobjektes oder <nil>.\n";

class Scanner : public testing::Test {
protected:
    void TearDown() override { fs::current_path(previous); }

    // Rebuilds filelist from the current expanded flags and returns the rows' subpaths in list
    // order.
    std::vector<std::string> rows() {
        scanner.fileTree->makeExpandedList();
        std::vector<std::string> out;
        for (const auto& node : scanner.fileTree->filelist) out.push_back(node->subpath());
        return out;
    }
    // Expands every folder first so nested items are listed too; the comma expression rebuilds
    // filelist before the loop reads it. Returns nullptr when no row has that subpath.
    FilePtr node(const std::string& subpath) {
        scanner.fileTree->setExpanded(true);
        for (const auto& n : (scanner.fileTree->makeExpandedList(), scanner.fileTree->filelist))
            if (n->subpath() == subpath) return n;
        return nullptr;
    }

    // Saved before any scan moves the current folder.
    fs::path previous = fs::current_path();
    TempFolder folder;
    FileEnumerator scanner;
};

}  // namespace

TEST_F(Scanner, BuildsTheTreeAndMovesTheCurrentFolder) {
    folder.write("a.aupreset", "x");
    folder.write("Sub/b.aupreset", "y");
    const std::string base = folder.path().string();
    StdoutCapture capture;
    scanner.enumerate(base);
    EXPECT_EQ(capture.take(), kEndOfWalk);

    const auto& tree = *scanner.fileTree;
    EXPECT_EQ(fs::current_path(), folder.path());
    // basePath takes the new current folder, while the root keeps the string it was given.
    EXPECT_EQ(tree.basePath, fs::current_path().string());
    EXPECT_TRUE(tree.filelist.empty());
    ASSERT_TRUE(tree.root);
    EXPECT_TRUE(tree.root->_expanded);
    EXPECT_EQ(tree.root->rootpath, base);
    struct stat st;
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    // The root's uid is the inode number of the scanned folder.
    EXPECT_EQ(tree.root->uid, int64_t(st.st_ino));
    ASSERT_EQ(tree.root->children.size(), 2u);

    // Only the root's children are rows while Sub is collapsed; uppercase 'Sub' comes before
    // 'a.aupreset' in the order expected here.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Sub", "a.aupreset"}));
    const FilePtr sub = tree.root->children[0];
    const FilePtr inner = std::static_pointer_cast<Folder>(sub)->children.at(0);
    EXPECT_TRUE(sub->isDirectory);
    EXPECT_EQ(inner->subpath(), "Sub/b.aupreset");
    // One folder deep gives an indent of 1, and the single byte written gives a size of 1.
    EXPECT_EQ(inner->_indent, 1);
    EXPECT_EQ(inner->parent.lock(), sub);
    EXPECT_EQ(inner->getFileSize(), 1);
    EXPECT_TRUE(inner->exists && inner->isReadeble && inner->isDeleteble);
    EXPECT_EQ(tree.root->children[1]->parent.lock(), tree.root);
    EXPECT_GT(inner->uid, 0);
    // A node's uid equals its system file number, which is positive for a real file.
    EXPECT_EQ(inner->uid, inner->getSystemFileNumber());

    // A second scan replaces the tree and the current folder.
    TempFolder other;
    other.write("c", "");
    scanner.enumerate(other.path().string());
    EXPECT_EQ(rows(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(fs::current_path(), other.path());
    EXPECT_EQ(inner->getFileName(), "b.aupreset");  // nodes of the old tree still answer
}

// Only exact names count as debris: .DS_Store files at any depth and the whole __MACOSX folder are
// removed. Names that merely contain them, differ in case, or belong to other hidden files stay.
TEST_F(Scanner, DeletesOnlyItemsNamedAsDebris) {
    folder.write(".DS_Store", "");
    folder.write("Sub/.DS_Store", "");
    folder.write("__MACOSX/Sub/._b.aupreset", "");
    folder.write("__MACOSX/.DS_Store", "");
    folder.write("x.DS_Store.bak", "kept");
    folder.write("my__MACOSX notes/n.txt", "kept");
    folder.write(".ds_store", "kept");
    folder.write(".hidden", "kept");
    folder.write("Sub/p.aupreset", "kept");
    StdoutCapture capture;
    scanner.enumerate(folder.path().string());
    EXPECT_EQ(capture.take(), kEndOfWalk);

    EXPECT_FALSE(fs::exists(folder.path() / ".DS_Store"));
    EXPECT_FALSE(fs::exists(folder.path() / "Sub/.DS_Store"));
    EXPECT_FALSE(fs::exists(folder.path() / "__MACOSX"));
    // Expanding all folders lists nested items, so the kept ones can be checked in the tree as
    // well as on disk.
    scanner.fileTree->setExpanded(true);
    EXPECT_EQ(rows(), (std::vector<std::string>{".ds_store", ".hidden", "Sub", "Sub/p.aupreset", "my__MACOSX notes",
                                                "my__MACOSX notes/n.txt", "x.DS_Store.bak"}));
    for (const char* kept : {"x.DS_Store.bak", "my__MACOSX notes/n.txt", ".ds_store", ".hidden"})
        EXPECT_TRUE(fs::exists(folder.path() / kept)) << kept;
}

TEST_F(Scanner, LinksAreItemsOfTheirOwn) {
    folder.write("Real/r.aupreset", "");
    // Three links: one to a real folder, one to a missing target, and one named .DS_Store pointing
    // at Real. The last checks that debris removal deletes the link and not what it points to.
    fs::create_symlink(folder.path() / "Real", folder.path() / "Linked");
    fs::create_symlink(folder.path() / "gone", folder.path() / "dangling");
    fs::create_symlink(folder.path() / "Real", folder.path() / ".DS_Store");
    StdoutCapture capture;
    scanner.enumerate(folder.path().string());
    // Only the resulting tree and disk state are checked here, not the output.
    capture.take();

    EXPECT_FALSE(fs::is_symlink(folder.path() / ".DS_Store"));
    EXPECT_TRUE(fs::exists(folder.path() / "Real/r.aupreset")) << "removing a link leaves its target";
    const FilePtr linked = node("Linked");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->isDirectory);  // the kind test follows the link, the walk does not
    // The linked folder is listed as a folder, but its contents are not walked, so it has no
    // children.
    EXPECT_TRUE(std::static_pointer_cast<Folder>(linked)->children.empty());
    const FilePtr dangling = node("dangling");
    ASSERT_TRUE(dangling);
    EXPECT_FALSE(dangling->exists);
    EXPECT_FALSE(dangling->isDirectory);
    // The dangling link reads as missing, yet its attributes still record it as a symbolic link.
    EXPECT_EQ(*dangling->attributes.find(NSFileType), PlistValue(NSFileTypeSymbolicLink));
}

TEST_F(Scanner, EmptyFolderGivesARootAlone) {
    StdoutCapture capture;
    scanner.enumerate(folder.path().string());
    EXPECT_EQ(capture.take(), kEndOfWalk);
    ASSERT_TRUE(scanner.fileTree->root);
    EXPECT_TRUE(scanner.fileTree->root->children.empty());
    // No children means makeExpandedList produces no rows.
    EXPECT_TRUE(rows().empty());
}

TEST_F(Scanner, RefusedFoldersChangeNothing) {
    folder.write("a", "");
    StdoutCapture capture;
    scanner.enumerate(folder.path().string());
    capture.take();
    const auto root = scanner.fileTree->root;
    const std::string basePath = scanner.fileTree->basePath;
    // Builds one row so the checks below can show that refused scans leave filelist alone.
    scanner.fileTree->makeExpandedList();
    // A missing path and a regular file are both refused with the same error line naming the path.
    for (const std::string& path : {(folder.path() / "missing").string(), (folder.path() / "a").string()}) {
        scanner.enumerate(path);
        EXPECT_EQ(capture.take(), "Error: Could not set current path '" + path + "' for the file manager.\n");
    }
    EXPECT_EQ(scanner.fileTree->root, root);
    EXPECT_EQ(scanner.fileTree->basePath, basePath);
    EXPECT_EQ(scanner.fileTree->filelist.size(), 1u);
    // The current folder stays where the first scan put it.
    EXPECT_EQ(fs::current_path(), folder.path());
}

TEST_F(Scanner, StopsWhenTheRootCannotBeMade) {
    // Overriding createRootNode to fail shows what enumerate does when no root can be made.
    struct NoRoot : FileEnumerator {
        bool createRootNode(const std::string&) override { return false; }
    } noRoot;
    StdoutCapture capture;
    folder.write("a", "");
    TempFolder other;
    other.write("b", "");
    noRoot.enumerate(folder.path().string());
    // The root is cleared by hand so the checks below see only what the second scan leaves.
    noRoot.fileTree->root.reset();
    noRoot.enumerate(other.path().string());
    EXPECT_FALSE(noRoot.fileTree->root);
    EXPECT_TRUE(noRoot.fileTree->filelist.empty());
}

TEST_F(Scanner, ListingsOfAScannedFolder) {
    folder.write("Sub/p.aupreset", "12345");
    StdoutCapture capture;
    scanner.enumerate(folder.path().string());
    // Expands Sub, the root's only child, so both it and p.aupreset become rows.
    scanner.fileTree->root->children[0]->_expanded = true;
    scanner.fileTree->makeExpandedList();
    const FilePtr sub = scanner.fileTree->filelist[0];
    const FilePtr p = scanner.fileTree->filelist[1];
    const std::string list = scanner.fileTree->list();
    // list() writes one line per filelist row inside a files element that carries basePath.
    // Folders show name and subpath, files show name and size, and each row is indented one tab
    // more than its depth; the 5 written bytes read '5 bytes'.
    EXPECT_EQ(list, "\n<!-- file list -->\n<files basepath='" + scanner.fileTree->basePath + "'>\n\t<folder id='" +
                        std::to_string(sub->uid) + "' name='Sub' subpath='Sub' created='" +
                        sub->getCreationDateFormatted() + "' modified='" + sub->getModifiedDateFormatted() +
                        "' depth='0' />\n\t\t<file id='" + std::to_string(p->uid) +
                        "' name='p.aupreset' size='5 bytes' created='" + p->getCreationDateFormatted() +
                        "' modified='" + p->getModifiedDateFormatted() + "' depth='1' />\n</files>");
    // xml() instead starts from the root folder, named by its full path and marked expanded.
    EXPECT_NE(scanner.fileTree->xml().find("\n<folder path='" + folder.path().string() + "' expanded='true'"),
              std::string::npos);
}

// Numbers are padded with a zero to two digits, with the minus sign placed before the padding;
// INT64_MIN is printed in full.
TEST(FileEnumeratorNumbers, AtLeastTwoDigits) {
    struct Case {
        int64_t n;
        const char* text;
    };
    const Case cases[] = {{0, "00"},    {7, "07"},   {9, "09"},    {10, "10"},
                          {123, "123"}, {-7, "-07"}, {-12, "-12"}, {INT64_MIN, "-9223372036854775808"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(FileEnumerator::shared()->formatNumber(c.n), c.text);
    }
}

// examineFile joins base and name with a slash as given, so a base that ends in '/' yields '//' in
// the path. Each report lists existence, kind and permission flags, then the attributes or an
// error description.
TEST(FileEnumeratorReport, ExaminesItems) {
    TempFolder folder;
    folder.write("f.txt", "abc");
    fs::create_directory(folder.path() / "d");
    fs::create_symlink(folder.path() / "gone", folder.path() / "dangling");
    const std::string base = folder.path().string();
    StdoutCapture capture;
    FileEnumerator scanner;
    scanner.examineFile("d", base);
    scanner.examineFile("f.txt", base + "/");
    scanner.examineFile("missing", base);
    scanner.examineFile("dangling", base);
    const std::string text = capture.take();
    // For a folder, both 'exists' and 'is directory' read true, and the name follows a line
    // holding a single space.
    EXPECT_NE(text.find(" \nd\n" + base + "/d\n - file exists: true\n - file exist / is directory: true / true\n"),
              std::string::npos);
    EXPECT_NE(
        text.find("\nf.txt\n" + base + "//f.txt\n - file exists: true\n - file exist / is directory: true / false"),
        std::string::npos);
    // The attribute dump carries the 3-byte size of f.txt.
    EXPECT_NE(text.find("\"NSFileSize\": 3"), std::string::npos);
    // For a missing item every flag is false, and the error description follows the flags.
    EXPECT_NE(text.find("missing\n - file exists: false\n - file exist / is directory: false / false\n"
                        " - file is writable: false\n - file is readeble: false\n - file is executable: false\n"
                        " - file is deletable: false\nError Domain="),
              std::string::npos);
    // A dangling link counts as missing, yet its type is still reported as a symbolic link.
    EXPECT_NE(text.find("dangling\n - file exists: false\n"), std::string::npos);
    EXPECT_NE(text.find("NSFileTypeSymbolicLink"), std::string::npos);
}

TEST(FileEnumeratorReport, PrintsItsSectionsInOrder) {
    const fs::path previous = fs::current_path();
    StdoutCapture capture;
    FileEnumerator scanner;
    scanner.testFileManager();
    const std::string text = capture.take();
    // The current folder is restored before any assertion, so an early return from ASSERT_NE
    // cannot leave it changed for later tests.
    fs::current_path(previous);
    size_t at = 0;
    // clang-format off
    for (const char* heading :
         {"Der temporäre Ordner ist: \n", "Das momentane Wurzelverzeichnis ist: \n",
          "Die Resourcen befinden sich im Ordner: \n", "Der Hauptordner ist: \n", "Die Identifikation ist: \n",
          "Die Hauptklasse ist: \n", "Die ausführbare Datei ist: \n", "Private Rahmenwerke sind in: \n",
          "Gemeinsame Rahmenwerke sind in: \n", "Die Plugins befinden sich in: \n",
          "Der Ordner für den gemeisamen Support ist: \n", "Die AppStore Quittungen liegen in: \n",
          "Der Inhalt des 'Resources' Ordners ist: \n", "Komplette Struktur des 'Resources' Ordners ist: \n",
          "Alle Pfade des 'Resources' Ordners sind: \n",
          "Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: \n", "empty (object)\n",
          "Alle *.png Dateien im 'Resources' Ordners sind: \n", "Folgende globale Ordner sind definiert: \n",
          "Dokumenten Ordner: \n[file://", "Dokument Ordner\n[file://", "Element Austausch Ordner: \n[]\n",
          "Alle Resourcen Ordner : \n[]\n"}) {
        // clang-format on
        const size_t found = text.find(heading, at);
        ASSERT_NE(found, std::string::npos) << heading;
        // Each heading is searched from just past the previous match, so the headings must appear
        // in this order; the last two include their empty lists.
        at = found + 1;
    }
    // This line may appear anywhere in the report.
    EXPECT_NE(text.find("empty (bundleIdentifier)\n"), std::string::npos);
}
