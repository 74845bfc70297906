#pragma once
// XMLwrapper: the effect engine's XML parameter document ("QuoltFX-data").
//
// Writers add named parameters under the current branch (`beginBranch`/`endBranch`);
// readers enter branches and read parameters by name with defaults and limits, printing
// one trace line per read to standard output. Documents are saved as plain text and load
// from plain or gzip-compressed files, or travel as text in memory. Files are written
// whole or not at all; only regular files of at most 4 MB are read (16 MB of text once
// inflated), and a file refused for its kind or size prints one line. One thread uses a
// document; it is never used on the render path. Built on Mini-XML 3 and zlib.

#include <mxml.h>

class XMLwrapper {
public:
    XMLwrapper();
    ~XMLwrapper();
    XMLwrapper(const XMLwrapper&) = delete;
    XMLwrapper& operator=(const XMLwrapper&) = delete;

    // writing, under the current branch
    mxml_node_t* beginBranch(const char* name);
    mxml_node_t* beginBranch(const char* name, int id);
    mxml_node_t* endBranch();
    void addParameter_Int(const char* name, int value);
    void addParameter_Real(const char* name, float value);
    void addParameter_Bool(const char* name, int value);
    void addParameter_String(const char* name, const char* text);

    // output
    // The whole document as text the caller releases with free(); null on failure.
    char* getXMLdata();
    // 0, -1 when the file cannot be written (errno tells why; a file already at path is
    // then left as it was), -2 when the document gives no text.
    int saveXMLfile(const char* path);
    // Level 0 writes plain text; any other level gzip at that level limited to 1..9.
    // 0 or -1 as saveXMLfile.
    int dosavefile(const char* path, int level, const char* text);

    // input
    // 0, -1 unreadable file, -2 unparsable text, -3 no "QuoltFX-data" element.
    int loadXMLfile(const char* path);
    bool putXMLdata(const char* text);
    // The file's content (plain or gzip) as text the caller releases with free(); null
    // when it cannot be read.
    char* doloadfile(const char* path);
    // 1 when the file's information part was read, 0 when it has none, -1 unreadable.
    int checkFileInformation(const char* path);

    // reading, among the direct children of the current branch
    bool enterBranch(const char* name);
    bool enterBranch(const char* name, int id);
    mxml_node_t* exitBranch();
    int getBranchID(int min, int max);
    int getParameter(const char* name, int defaultValue, int min, int max);
    int getParameter_Int(const char* name, int defaultValue);
    bool getParameter_Bool(const char* name, int defaultValue);
    float getParameter_Real(const char* name, float defaultValue);
    float getParameter_Real(const char* name, float defaultValue, float min, float max);
    void getParameter_String(const char* name, char* buffer, int size);

    int str2int(const char* text);
    float str2real(const char* text);
    // The number in numberText ("%d", "%g"), valid until the next call.
    char* int2str(int value);
    char* real2str(float value);

    mxml_node_t* addparams0(const char* name);
    mxml_node_t* addparams1(const char* name, const char* attribute, const char* value);
    mxml_node_t* addparams2(const char* name, const char* attribute1, const char* value1, const char* attribute2,
                            const char* value2);

    // stack of enclosing branches
    void push(mxml_node_t* node);
    mxml_node_t* pop();
    mxml_node_t* peek();

    bool minimal;
    bool padEngineUsed;

    mxml_node_t* tree;
    mxml_node_t* root;
    mxml_node_t* node;
    mxml_node_t* info;
    char numberText[50];
    mxml_node_t* parentStack[100];
    int stackPosition;
    int versionMajor;
    int versionMinor;
    int branchDepth;
    int readCount;

private:
    // Deletes the tree and empties the stack and the version fields.
    void discardTree();
    // Parses text into a new tree with every text node opaque; root is the first
    // "QuoltFX-data" element. False when nothing parses or no root is found.
    int parseDocument(const char* text);
    // Counts and indents a trace line; returns readCount.
    int beginTraceLine();
    mxml_node_t* findChild(const char* element, const char* attribute, const char* value);
};
