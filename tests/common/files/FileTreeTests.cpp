/*
 * Tests File, Folder and FileTree on trees built in memory rather than by a scan. makeNode gives a
 * node the paths, existence flag and attributes a scan would set. TreeBuilder starts from an
 * expanded root at /base and adds nodes in walk order, linking each to its parent with findParent
 * before appending it to filelist. Because the builder leaves every node in filelist, tests that
 * check rows first rebuild it with makeExpandedList or a page or path call. Output printed to
 * stdout is read back through StdoutCapture.
 */
#include <gtest/gtest.h>

#include "common/files/FileTree.h"
#include "foundation/Print.h"

namespace {

// A node as the scanner would leave it: paths, kind and a file number.
template <class Node>
std::shared_ptr<Node> makeNode(const std::string& subpath, int64_t fileNumber, int64_t size = 10) {
    auto node = std::make_shared<Node>();
    node->rootpath = "/base";
    node->setSubpath(subpath);
    node->exists = true;
    node->attributes.set(NSFileSystemFileNumber, fileNumber);
    node->attributes.set(NSFileSize, size);
    node->attributes.set(NSFileModificationDate, PlistDate{0});
    node->attributes.set(NSFileCreationDate, PlistDate{0});
    // uid gets the same number as the file-number attribute; sizes default to 10 bytes and both
    // dates to PlistDate{0}.
    node->uid = fileNumber;
    return node;
}

// Links nodes in walk order the way the scanner does.
struct TreeBuilder {
    FileTree tree;
    TreeBuilder() {
        tree.root = std::make_shared<Folder>();
        tree.root->rootpath = "/base";
        tree.root->_expanded = true;
        // The root carries file number 1 so the search test can show that the root's own number is
        // never matched.
        tree.root->attributes.set(NSFileSystemFileNumber, 1);
        tree.basePath = "/base";
    }
    template <class Node>
    std::shared_ptr<Node> add(const std::string& subpath, int64_t fileNumber) {
        auto node = makeNode<Node>(subpath, fileNumber);
        // findParent runs before the node joins filelist, so only folders added earlier can become
        // its parent.
        tree.findParent(node);
        tree.filelist.push_back(node);
        return node;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : tree.filelist) out.push_back(n->subpath());
        return out;
    }
};

}  // namespace

TEST(FileNode, IdsCountEveryConstructedNode) {
    auto a = std::make_shared<File>();
    auto b = std::make_shared<Folder>();
    // IDs come from one counter shared by File and Folder, so consecutive constructions differ by
    // one.
    EXPECT_EQ(b->getID(), a->getID() + 1);
    EXPECT_EQ(a->getIDFormatted(), std::to_string(a->getID()));
}

TEST(FileNode, PathsNamesAndDepth) {
    struct Case {
        const char* subpath;
        const char* name;
        const char* ext;
        const char* parent;
        int64_t depth;
    };
    const Case cases[] = {
        {"a.aupreset", "a.aupreset", "aupreset", "", 0},
        {"Sub/b.x.aupreset", "b.x.aupreset", "aupreset", "Sub", 1},
        {"Sub//Deep/c", "c", "", "Sub/Deep", 2},
        {".hidden", ".hidden", "hidden", "", 0},
        {"", "base", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subpath);
        File node;
        node.rootpath = "/tmp/base";
        // Setting a different subpath first checks that setSubpath replaces every value derived
        // from the earlier one.
        node.setSubpath("x/y/z");
        node.setSubpath(c.subpath);
        // Traces: 'Sub//Deep/c' gives parent 'Sub/Deep' and depth 2, because the empty component
        // does not count. '.hidden' has extension 'hidden'. An empty subpath names the node after
        // the last component of rootpath, 'base'. getFilePath joins rootpath, '/' and the subpath
        // unchanged, so '//' is kept.
        EXPECT_EQ(node.getFileName(), c.name);
        EXPECT_EQ(node.getFileExtension(), c.ext);
        EXPECT_EQ(node.getParentPath(), c.parent);
        EXPECT_EQ(node._indent, c.depth);
        EXPECT_EQ(node.getFilePath(), std::string("/tmp/base/") + c.subpath);
    }
}

TEST(FileNode, MissingAttributesFallBack) {
    auto node = std::make_shared<File>();
    // With no attributes, the numbers read -1 and the formatted forms read '(invalid attribute)'.
    EXPECT_EQ(node->getSystemFileNumber(), -1);
    EXPECT_EQ(node->getFileSize(), -1);
    EXPECT_EQ(node->getSystemFileNumberFormatted(), "(invalid attribute)");
    EXPECT_EQ(node->getFileSizeFormatted(), "(invalid attribute)");
    EXPECT_EQ(node->getModifiedDateFormatted(), "(invalid attribute)");
    EXPECT_EQ(node->getCreationDateFormatted(), "(invalid attribute)");
    const auto before = std::chrono::system_clock::now();
    // A missing modification date falls back to the current time.
    EXPECT_GE(node->getModificationDate(), before);
    // A value of another kind counts as missing.
    node->attributes.set(NSFileSize, "12");
    EXPECT_EQ(node->getFileSize(), -1);

    FilePtr found;
    StdoutCapture capture;
    // A node without a file number is found by the text '(invalid attribute)', the same text its
    // formatted number gives, and the search prints what it found.
    node->findFileWithUID("(invalid attribute)", found);
    EXPECT_EQ(found, node);
    EXPECT_EQ(capture.text(), "FileTree: The following file was found:  (invalid attribute) \n");
}

TEST(FileNode, ExpandedOnlyForFolders) {
    auto file = std::make_shared<File>();
    // setExpanded is ignored on a File and takes effect only on a Folder.
    file->setExpanded(true);
    EXPECT_FALSE(file->_expanded);
    auto folder = std::make_shared<Folder>();
    folder->setExpanded(true);
    EXPECT_TRUE(folder->_expanded);
}

TEST(FileNode, ByteCountsAndDates) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    // Units step by 1000: 1000 bytes is 1 KB, 999999 rounds up to 1 MB and 999960000 to 1 GB. 0
    // reads 'Zero KB', 1 takes the singular, and a negative count keeps its sign.
    const Case cases[] = {{0, "Zero KB"},      {1, "1 byte"},     {999, "999 bytes"},     {1000, "1 KB"},
                          {1499, "1 KB"},      {999999, "1 MB"},  {-999999, "-1 MB"},     {999960000, "1 GB"},
                          {2500000, "2.5 MB"}, {3000000, "3 MB"}, {1234567890, "1.23 GB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatByteCount(c.bytes), c.text);
    }
    // Fixing TZ to UTC makes the formatted text independent of the machine's zone; the setting
    // stays for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    const auto date = std::chrono::system_clock::from_time_t(1797081989);  // 2026-12-12 13:26:29 UTC
    EXPECT_EQ(formatMediumDate(date), "Dec 12, 2026 at 1:26:29 PM");
}

TEST(FileNode, ListingForms) {
    auto file = makeNode<File>("Sub/p.aupreset", 42, 2000);
    auto folder = makeNode<Folder>("Sub", 7);
    std::string fileText, folderText;
    // A node's own list line is indented one tab per level of depth, so the file at depth 1 has
    // one tab and the folder at depth 0 none; 2000 bytes reads '2 KB'.
    file->list(fileText);
    folder->list(folderText);
    // The expected date text comes from this fixed time, and the nodes' PlistDate{0} stamps must
    // format to the same text.
    const std::string date = formatMediumDate(std::chrono::system_clock::from_time_t(978307200));
    EXPECT_EQ(fileText, "\t<file id='42' name='p.aupreset' size='2 KB' created='" + date + "' modified='" + date +
                            "' depth='1' />");
    EXPECT_EQ(folderText,
              "<folder id='7' name='Sub' subpath='Sub' created='" + date + "' modified='" + date + "' depth='0' />");
}

TEST(FileTree, FlatListFollowsExpandedFolders) {
    TreeBuilder b;
    b.add<File>("a", 10);
    auto B = b.add<Folder>("B", 11);
    b.add<File>("B/c", 12);
    auto D = b.add<Folder>("D", 13);
    b.add<File>("D/e", 14);
    auto F = b.add<Folder>("D/F", 15);
    b.add<File>("D/F/g", 16);
    // Parents are found by subpath: D/F goes under D, and B under the root.
    EXPECT_EQ(F->parent.lock(), D);
    EXPECT_EQ(B->parent.lock(), b.tree.root);

    // With only the root expanded, the list holds the root's children whatever their kind. D/F
    // stays hidden while its parent D is collapsed, even when F itself is expanded.
    b.tree.makeExpandedList();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "B", "D"}));
    D->_expanded = true;
    F->_expanded = true;
    b.tree.makeExpandedList();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "B", "D", "D/e", "D/F", "D/F/g"}));
    D->_expanded = false;
    b.tree.root->_expanded = false;  // the root's own flag is never consulted
    b.tree.makeExpandedList();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "B", "D"}));

    // setExpanded(true) on the tree opens every folder, giving all seven nodes, while files keep
    // their flag false.
    b.tree.setExpanded(true);
    b.tree.makeExpandedList();
    EXPECT_EQ(b.names().size(), 7u);
    EXPECT_FALSE(b.tree.filelist[0]->_expanded);
}

TEST(FileTree, ParentSearchUsesNewestMatchingFolderElseRoot) {
    TreeBuilder b;
    // A subpath whose parent folder was never added hangs from the root.
    auto orphan = b.add<File>("Missing/x", 20);
    EXPECT_EQ(orphan->parent.lock(), b.tree.root);
    auto first = b.add<Folder>("S", 21);
    // Two folders share the subpath S; the later one becomes the parent and the earlier one gets
    // no child.
    auto second = b.add<Folder>("S", 22);
    auto child = b.add<File>("S/y", 23);
    EXPECT_EQ(child->parent.lock(), second);
    EXPECT_TRUE(first->children.empty());
}

TEST(FileTree, SearchPageAndPathViews) {
    TreeBuilder b;
    b.add<File>("a", 10);
    auto D = b.add<Folder>("D", 13);
    auto F = b.add<Folder>("D/F", 15);
    b.add<File>("D/F/g", 16);

    StdoutCapture capture;
    // Number 1 is not found because the search looks only below the root, while the root
    // identifier string returns the root itself.
    EXPECT_EQ(b.tree.findFileWithUID("1"), nullptr);  // the root's own number is never compared
    EXPECT_EQ(b.tree.findFileWithUID("16")->subpath(), "D/F/g");
    EXPECT_EQ(b.tree.findFileWithUID(NSFileProviderRootContainerItemIdentifier), b.tree.root);
    EXPECT_EQ(capture.take(),
              "FileTree: The following file was found:  16 g\n"
              "FileTree: The file (root) was found :  NSFileProviderRootContainerItemIdentifier\n");

    // A page lists the folder with id 15 followed by its children, and leaves its ancestors
    // collapsed.
    b.tree.makeExpandedPage("15");
    EXPECT_EQ(b.names(), (std::vector<std::string>{"D/F", "D/F/g"}));
    EXPECT_FALSE(D->_expanded);
    // A file cannot become a page, and an unknown identifier is not found; both leave filelist
    // empty and print a warning.
    b.tree.makeExpandedPage("10");
    EXPECT_TRUE(b.tree.filelist.empty());
    b.tree.makeExpandedPage(NSFileProviderWorkingSetContainerItemIdentifier);
    EXPECT_TRUE(b.tree.filelist.empty());
    EXPECT_EQ(capture.take(),
              "FileTree: The following folder was found:  15 F\n"
              "FileTree: The following file was found:  10 a\n"
              "Warning: The file cannot become expanded.\n"
              "Warning: The file was not found.\n");

    b.tree.root->_expanded = false;
    // A path view lists the same rows but also expands every ancestor, root included, so the full
    // list afterwards shows the path down to g.
    b.tree.makeExpandedPath("15");
    EXPECT_EQ(b.names(), (std::vector<std::string>{"D/F", "D/F/g"}));
    EXPECT_TRUE(D->_expanded);
    EXPECT_TRUE(b.tree.root->_expanded);
    b.tree.makeExpandedList();
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "D", "D/F", "D/F/g"}));
    // The working-set identifier gives only the root's children and leaves F collapsed.
    b.tree.makeExpandedPath(NSFileProviderWorkingSetContainerItemIdentifier);
    EXPECT_EQ(b.names(), (std::vector<std::string>{"a", "D"}));
    EXPECT_FALSE(F->_expanded);
    capture.take();
}

// With no root, each call here does nothing or returns bare text, and only one warning line is
// printed in all.
TEST(FileTree, EmptyTreeAnswersQuietly) {
    FileTree tree;
    tree.basePath = "/x";
    StdoutCapture capture;
    tree.makeExpandedList();
    tree.setExpanded(true);
    tree.dumpoutRoot();
    tree.makeExpandedPage("1");
    EXPECT_EQ(tree.xml(), "");
    // list() still writes the files element with basePath.
    EXPECT_EQ(tree.list(), "\n<!-- file list -->\n<files basepath='/x'>\n</files>");
    tree.makeExpandedPath("1");
    tree.makeExpandedPath(NSFileProviderRootContainerItemIdentifier);
    EXPECT_EQ(capture.text(), "Warning: The file was not found.\n");
}

TEST(FileTree, XmlNestsEveryFolderAndListIsFlat) {
    TreeBuilder b;
    b.add<File>("a", 10);
    b.add<Folder>("D", 13);
    b.add<File>("D/e", 14);
    const std::string none = "(invalid attribute)";
    const std::string date = formatMediumDate(std::chrono::system_clock::from_time_t(978307200));
    // xml() nests every folder whatever its flag, so D's file e appears though D is collapsed. The
    // root has no dates because TreeBuilder set only its file number.
    EXPECT_EQ(b.tree.xml(), "\n<folder path='/base' expanded='true' created='" + none + "' modified='" + none +
                                "' depth='0' >"
                                "\n\t<file name='a' size='10 bytes' created='" +
                                date + "' modified='" + date +
                                "' depth='0' />"
                                "\n\t<folder subpath='D' expanded='false' created='" +
                                date + "' modified='" + date +
                                "' depth='0' >"
                                "\n\t\t<file name='e' size='10 bytes' created='" +
                                date + "' modified='" + date +
                                "' depth='1' />"
                                "\n\t</folder>"
                                "\n</folder>");
    // list(), by contrast, is flat and follows the expanded list, so e is absent.
    b.tree.makeExpandedList();
    EXPECT_EQ(b.tree.list(),
              "\n<!-- file list -->\n<files basepath='/base'>"
              "\n\t<file id='10' name='a' size='10 bytes' created='" +
                  date + "' modified='" + date +
                  "' depth='0' />"
                  "\n\t<folder id='13' name='D' subpath='D' created='" +
                  date + "' modified='" + date +
                  "' depth='0' />"
                  "\n</files>");
}

TEST(FileTree, DumpCoversSubtrees) {
    TreeBuilder b;
    b.add<Folder>("D", 13);
    auto e = b.add<File>("D/e", 14);
    StdoutCapture capture;
    // The dump includes items inside folders, each named by its ID from the shared counter rather
    // than by its file number.
    b.tree.dumpoutRoot();
    const std::string text = capture.take();
    EXPECT_NE(text.find("\t<item id=" + e->getIDFormatted() + " filename='e' />\n"), std::string::npos);
    EXPECT_NE(text.find("label='children' type='Array<File>' />"), std::string::npos);
    EXPECT_NE(text.find("isReadeble=false"), std::string::npos);
}
