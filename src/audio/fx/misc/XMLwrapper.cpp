/*
 * Wraps a Mini-XML tree for writing and reading parameter documents. For writing, the constructor
 * builds a skeleton (header, doctype, root with version attributes, INFORMATION, BASE_PARAMETERS),
 * and new elements are appended under node; beginBranch and endBranch save and restore node on
 * parentStack. For reading, loadXMLfile or putXMLdata replaces the tree, and enterBranch and
 * exitBranch walk it. Each lookup searches the children of the stack top, sets node to the hit and
 * prints a tab-indented trace line. Files are read whole and inflated when gzip, and written whole
 * as plain or gzip text.
 */
#include "audio/fx/misc/XMLwrapper.h"

#include "foundation/FileIO.h"
#include "foundation/Print.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Mini-XML 3 writes `<?...?>` only when the name itself ends in "?".
const char kHeaderName[] = "?xml version=\"1.0\" encoding=\"UTF-8\"?";
// A loaded text must contain an element of this name, or parsing reports -3.
const char kRootName[] = "QuoltFX-data";
const char kAuthor[] = "Quolt Brin";

// Documents are small parameter sets; anything larger is not one of ours.
constexpr size_t kMaxDocumentBytes = 16u * 1024u * 1024u;

// QBP_TRACE prints the first branchDepth characters of this string, clamped to 127, as the indent.
const char kTabs[] =
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
    "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";

// A line feed before every opening tag but the header's, and before every closing tag
// but that of "string", whose text runs straight into it. A loaded document may start
// without the header; its first tag gets no line feed either, as text must start with '<'.
const char* whitespaceCallback(mxml_node_t* node, int where) {
    const char* name = mxmlGetElement(node);
    if (where == MXML_WS_BEFORE_OPEN)
        return !mxmlGetParent(node) || (name && std::strncmp(name, "?xml", 4) == 0) ? nullptr : "\n";
    // This keeps a string element on one line, as <string name="n">text</string>, while other
    // closing tags start a line of their own.
    if (where == MXML_WS_BEFORE_CLOSE) return name && std::strcmp(name, "string") == 0 ? nullptr : "\n";
    return nullptr;
}

template <typename T>
T limited(T value, T min, T max) {
    return value < min ? min : value > max ? max : value;
}

// Largest document file read; its text, once inflated, may reach kMaxDocumentBytes.
constexpr std::uint64_t kMaxDocumentFileBytes = 4u * 1024u * 1024u;

// 0x1f 0x8b are the gzip magic bytes, and fewer than two bytes never count as gzip.
bool isGzip(const std::string& bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
           static_cast<unsigned char>(bytes[1]) == 0x8b;
}

enum class Inflated { whole, damaged, tooLarge };

// Inflates the gzip members at the start of bytes into text, as zlib's gzread does:
// whatever follows the last member and is not another member is ignored.
Inflated inflateGzip(const std::string& bytes, std::string& text) {
    z_stream stream{};
    // Window bits 15 + 16 make zlib decode a gzip wrapper with a 32 KB window.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return Inflated::damaged;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    // The input is at most kMaxDocumentFileBytes, which fits a uInt.
    stream.avail_in = static_cast<uInt>(bytes.size());
    char chunk[65536];
    Inflated result = Inflated::whole;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - stream.avail_out;
        // The check comes before appending, so text never exceeds kMaxDocumentBytes. For example,
        // with 10 bytes of room left, a full 64 KB chunk gives tooLarge.
        if (text.size() + produced > kMaxDocumentBytes) {
            result = Inflated::tooLarge;
            break;
        }
        text.append(chunk, produced);
        if (status == Z_STREAM_END) {
            // Up to two bytes after the member are checked. If they start another gzip member, the
            // stream is reset and its text is appended; anything else ends decoding as whole.
            const std::string rest(reinterpret_cast<const char*>(stream.next_in), std::min<size_t>(stream.avail_in, 2));
            if (!isGzip(rest) || inflateReset(&stream) != Z_OK) break;
            continue;
        }
        if (status != Z_OK) {  // damaged or cut short
            result = Inflated::damaged;
            break;
        }
    }
    inflateEnd(&stream);
    return result;
}

char* copyText(const std::string& text) {
    // The copy is allocated with malloc, so callers release it with free, as loadXMLfile and
    // checkFileInformation do.
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (!buffer) return nullptr;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return buffer;
}

// Replaces path with text as a whole or not at all; level 0 plain, else gzip at that
// level. False with errno set when the file could not be written.
bool saveText(const char* path, int level, const char* text) {
    std::string bytes;
    if (level == 0) {
        bytes = text;
    } else {
        z_stream stream{};
        if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            errno = ENOMEM;
            return false;
        }
        const size_t length = std::strlen(text);
        // The buffer is sized by deflateBound so that one Z_FINISH call can complete the stream.
        // Any other status is reported as ENOMEM.
        bytes.resize(deflateBound(&stream, static_cast<uLong>(length)));
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
        stream.avail_in = static_cast<uInt>(length);
        stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
        stream.avail_out = static_cast<uInt>(bytes.size());
        const int status = deflate(&stream, Z_FINISH);
        // total_out is the compressed size, and the buffer is trimmed to it before writing.
        bytes.resize(stream.total_out);
        deflateEnd(&stream);
        if (status != Z_STREAM_END) {
            errno = ENOMEM;
            return false;
        }
    }
    return writeFileAtomically(path, bytes);
}

// Mini-XML 3 loses the first element when the text ends inside its tag and no top node
// owns it; a first pass under a top node we delete finds such texts without the leak.
mxml_node_t* parseText(const char* text) {
    mxml_node_t* probe = mxmlNewElement(MXML_NO_PARENT, "probe");
    mxml_node_t* parsed = mxmlLoadString(probe, text, MXML_OPAQUE_CALLBACK);
    mxmlDelete(probe);
    if (!parsed) return nullptr;
    // The probe parse is only a check and is deleted. The second, parent-less parse is returned,
    // and the caller owns it.
    return mxmlLoadString(nullptr, text, MXML_OPAQUE_CALLBACK);
}

}  // namespace

// The tree starts as a header element holding a doctype that names the root, followed by the root.
// node starts at the root, so the first beginBranch nests under it.
XMLwrapper::XMLwrapper()
    // clang-format off
    : minimal(false), padEngineUsed(false), tree(nullptr), root(nullptr), node(nullptr),
      info(nullptr), numberText{}, parentStack{}, stackPosition(0), versionMajor(0),
      versionMinor(0), branchDepth(0), readCount(0)
{
    // clang-format on
    tree = mxmlNewElement(MXML_NO_PARENT, kHeaderName);
    mxml_node_t* doctype = mxmlNewElement(tree, "!DOCTYPE");
    mxmlElementSetAttr(doctype, kRootName, nullptr);

    root = node = mxmlNewElement(tree, kRootName);
    mxmlElementSetAttr(root, "version-major", "1");
    mxmlElementSetAttr(root, "version-minor", "1");
    mxmlElementSetAttr(root, "QuoltFX-author", kAuthor);

    // info is kept so that getXMLdata can add the PadEngine_used flag there at output time.
    info = mxmlNewElement(root, "INFORMATION");

    // Written with the normal branch calls, so afterwards the stack is back at depth 0 with node
    // at the root.
    beginBranch("BASE_PARAMETERS");
    addParameter_Int("max_midi_parts", 16);
    addParameter_Int("max_kit_items_per_instrument", 16);
    addParameter_Int("max_system_effects", 4);
    addParameter_Int("max_insertion_effects", 8);
    addParameter_Int("max_instrument_effects", 3);
    addParameter_Int("max_additive_voices", 8);
    endBranch();
}

XMLwrapper::~XMLwrapper() {
    if (tree) mxmlDelete(tree);
}

void XMLwrapper::discardTree() {
    // Every pointer and the stack are reset. Writes then find no node and add nothing until a
    // parse sets them again.
    if (tree) mxmlDelete(tree);
    tree = root = node = info = nullptr;
    std::fill(std::begin(parentStack), std::end(parentStack), nullptr);
    stackPosition = 0;
    versionMajor = versionMinor = 0;
}

// writing

mxml_node_t* XMLwrapper::beginBranch(const char* name) {
    // The current node is saved so that endBranch returns to it. For example, beginBranch("A") and
    // then beginBranch("B") nest B in A, and two endBranch calls restore the starting node.
    push(node);
    node = addparams0(name);
    return node;
}

mxml_node_t* XMLwrapper::beginBranch(const char* name, int id) {
    push(node);
    node = addparams1(name, "id", int2str(id));
    return node;
}

mxml_node_t* XMLwrapper::endBranch() {
    // An unmatched endBranch gets the root back from pop.
    node = pop();
    return node;
}

void XMLwrapper::addParameter_Int(const char* name, int value) {
    addparams2("par", "name", name, "value", int2str(value));
}

void XMLwrapper::addParameter_Real(const char* name, float value) {
    addparams2("par_real", "name", name, "value", real2str(value));
}

void XMLwrapper::addParameter_Bool(const char* name, int value) {
    // Any non-zero value is written as "yes"; the reader takes only a leading 'y' or 'Y' as true.
    addparams2("par_bool", "name", name, "value", value != 0 ? "yes" : "no");
}

void XMLwrapper::addParameter_String(const char* name, const char* text) {
    // A null text is written as empty.
    if (mxml_node_t* element = addparams1("string", "name", name)) mxmlNewText(element, 0, text ? text : "");
}

// Without a current branch (a document whose load failed) nothing is written: a new
// element would have no parent and no owner.
mxml_node_t* XMLwrapper::addparams0(const char* name) { return node ? mxmlNewElement(node, name) : nullptr; }

mxml_node_t* XMLwrapper::addparams1(const char* name, const char* attribute, const char* value) {
    mxml_node_t* element = addparams0(name);
    if (element) mxmlElementSetAttr(element, attribute, value);
    return element;
}

mxml_node_t* XMLwrapper::addparams2(const char* name, const char* attribute1, const char* value1,
                                    const char* attribute2, const char* value2) {
    mxml_node_t* element = addparams0(name);
    if (element) {
        mxmlElementSetAttr(element, attribute1, value1);
        mxmlElementSetAttr(element, attribute2, value2);
    }
    return element;
}

// Both conversions return the same member buffer, so each call overwrites the text the previous
// one returned.
char* XMLwrapper::int2str(int value) {
    std::snprintf(numberText, sizeof numberText, "%d", value);
    return numberText;
}

char* XMLwrapper::real2str(float value) {
    // %g keeps six significant digits, e.g. 0.1234567 is written as 0.123457.
    std::snprintf(numberText, sizeof numberText, "%g", value);
    return numberText;
}

int XMLwrapper::str2int(const char* text) {
    // strtol's long is limited to the int range before the cast, e.g. "99999999999" becomes
    // 2147483647. Null reads as 0.
    return text ? static_cast<int>(limited(std::strtol(text, nullptr, 10), -2147483647L - 1, 2147483647L)) : 0;
}

// atof gives 0 for text that is not a number.
float XMLwrapper::str2real(const char* text) { return text ? static_cast<float>(std::atof(text)) : 0.0f; }

// output

char* XMLwrapper::getXMLdata() {
    // After a failed load there is no tree; the null result here is reported by saveXMLfile as -2.
    if (!tree) return nullptr;
    // Each call appends a PadEngine_used element to INFORMATION. node is saved around the write,
    // so the caller's position is kept.
    if (info) {
        mxml_node_t* current = node;
        node = info;
        addParameter_Bool("PadEngine_used", padEngineUsed);
        node = current;
    }
    mxmlSetWrapMargin(0);  // keep every element on its own line
    return mxmlSaveAllocString(tree, whitespaceCallback);
}

int XMLwrapper::saveXMLfile(const char* path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    char* text = getXMLdata();
    if (!text) return -2;
    const size_t length = std::strlen(path);
    // calloc zeroes the spare bytes, so the copied path stays terminated.
    char* copy = static_cast<char*>(std::calloc(length + 100, 1));
    int result = -1;
    int failure = ENOMEM;
    if (copy) {
        std::memcpy(copy, path, length);
        result = dosavefile(copy, 0, text);
        // errno is taken right after the save and set again after the frees, so the caller sees
        // the save's error.
        failure = errno;
    }
    std::free(copy);
    std::free(text);
    errno = failure;
    return result;
}

int XMLwrapper::dosavefile(const char* path, int level, const char* text) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    if (!text) text = "";
    // Level 0 writes plain text. Any other level is clamped to 1..9, e.g. 12 becomes 9 and -3
    // becomes 1.
    return saveText(path, level == 0 ? 0 : limited(level, 1, 9), text) ? 0 : -1;
}

// input

char* XMLwrapper::doloadfile(const char* path) {
    if (!path) return nullptr;
    std::string bytes;
    // The size limit and the size in the error text both come from kMaxDocumentFileBytes.
    if (!readRegularFile(path, kMaxDocumentFileBytes, bytes)) {
        // A missing file is the ordinary "no document"; anything else is worth a line.
        if (errno != ENOENT)
            stdoutPrintf("XMLwrapper: cannot read %s: %s\n", path,
                         describeFileError(errno, kMaxDocumentFileBytes).c_str());
        return nullptr;
    }
    // Text that does not start with the gzip magic bytes is taken as plain.
    if (!isGzip(bytes)) return copyText(bytes);
    std::string text;
    switch (inflateGzip(bytes, text)) {
    case Inflated::whole: return copyText(text);
    case Inflated::damaged:  // taken as it is, as any other text
        return copyText(bytes);
    case Inflated::tooLarge: break;
    }
    // Only tooLarge reaches this line; the limit prints as 16 MB.
    stdoutPrintf("XMLwrapper: cannot read %s: larger than %u MB once inflated\n", path,
                 static_cast<unsigned>(kMaxDocumentBytes / (1024 * 1024)));
    return nullptr;
}

int XMLwrapper::parseDocument(const char* text) {
    // tree owns the whole parse. root may be a descendant when other nodes come before it in the
    // text.
    tree = parseText(text);
    if (!tree) return -2;
    const char* topName = mxmlGetElement(tree);
    // If the parse's top element is the root, the tree itself is used; otherwise the root is
    // searched for anywhere below.
    root = node = topName && std::strcmp(topName, kRootName) == 0
                      ? tree
                      : mxmlFindElement(tree, tree, kRootName, nullptr, nullptr, MXML_DESCEND);
    // -3 means parsed without a root element. The tree stays set and is freed by the next discard
    // or by the destructor.
    if (!root) return -3;
    // The information flag of getXMLdata() goes into the loaded document's own element.
    info = mxmlFindElement(root, root, "INFORMATION", nullptr, nullptr, MXML_DESCEND_FIRST);
    // The root is pushed so that the first enterBranch searches its children; the stack depth
    // becomes 1.
    push(root);
    return 0;
}

int XMLwrapper::loadXMLfile(const char* path) {
    // The trace counter and the indent start over for each loaded file.
    branchDepth = readCount = 0;
    discardTree();
    char* text = doloadfile(path);
    if (!text) return -1;
    const int result = parseDocument(text);
    std::free(text);
    if (result != 0) return result;
    // A missing version attribute reads as 0 through str2int.
    versionMajor = str2int(mxmlElementGetAttr(root, "version-major"));
    versionMinor = str2int(mxmlElementGetAttr(root, "version-minor"));
    return 0;
}

bool XMLwrapper::putXMLdata(const char* text) {
    discardTree();
    if (!text) return false;
    return parseDocument(text) == 0;
}

int XMLwrapper::checkFileInformation(const char* path) {
    // discardTree zeroes the version numbers, so they are saved here and restored after each
    // discard below.
    const int major = versionMajor, minor = versionMinor;
    discardTree();
    versionMajor = major;
    versionMinor = minor;
    padEngineUsed = false;
    char* text = doloadfile(path);
    if (!text) return -1;
    // Only the text from the first <INFORMATION> to the first </INFORMATION> is parsed. Without
    // both tags in that order, 0 is returned with padEngineUsed false.
    char* start = std::strstr(text, "<INFORMATION>");
    char* end = std::strstr(text, "</INFORMATION>");
    if (!start || !end || end < start) {
        std::free(text);
        return 0;
    }
    // The text is cut right after the closing tag, so the parse sees one complete element.
    end[std::strlen("</INFORMATION>")] = '\0';
    // Mini-XML 3 refuses a text cut inside open elements, so only the information
    // element itself is parsed.
    tree = mxmlNewElement(MXML_NO_PARENT, "?xml");
    // The element is loaded under a throwaway top node and then searched for. It is pushed so that
    // the usual lookup, which searches the stack top's children, can read the flag.
    root = node = mxmlLoadString(tree, start, MXML_OPAQUE_CALLBACK);
    int result = 0;
    if (root) {
        root = mxmlFindElement(tree, tree, "INFORMATION", nullptr, nullptr, MXML_DESCEND);
        if (root) {
            push(root);
            padEngineUsed = getParameter_Bool("PadEngine_used", false);
            exitBranch();
            // 1 means the information element was found and its flag read; an absent flag reads as
            // false.
            result = 1;
        }
    }
    std::free(text);
    discardTree();
    versionMajor = major;
    versionMinor = minor;
    return result;
}

// reading

int XMLwrapper::beginTraceLine() { return ++readCount; }

// Each trace line starts with branchDepth tabs from kTabs, clamped to 0..127. Every use passes at
// least one argument after the format.
#define QBP_TRACE(format, ...) stdoutPrintf("%.*s" format, limited(branchDepth, 0, 127), kTabs, __VA_ARGS__)

mxml_node_t* XMLwrapper::findChild(const char* element, const char* attribute, const char* value) {
    // Only direct children of the stack top are searched. With an empty stack, peek falls back to
    // the root.
    mxml_node_t* parent = peek();
    if (!parent) return nullptr;
    return mxmlFindElement(parent, parent, element, attribute, value, MXML_DESCEND_FIRST);
}

bool XMLwrapper::enterBranch(const char* name) {
    const int n = beginTraceLine();
    // On a miss, node is null and nothing is pushed, so a matching exitBranch belongs only after a
    // true result.
    node = findChild(name, nullptr, nullptr);
    if (!node) {
        QBP_TRACE("(%d) name: %s (not defined)\n", n, name);
        return false;
    }
    QBP_TRACE("(%d) name: %s\n", n, name);
    // branchDepth indents the trace lines of everything read inside this branch.
    ++branchDepth;
    push(node);
    return true;
}

bool XMLwrapper::enterBranch(const char* name, int id) {
    const int n = beginTraceLine();
    // The id is matched as decimal text, e.g. id 3 finds an element with id="3".
    node = findChild(name, "id", int2str(id));
    if (!node) {
        QBP_TRACE("(%d) name: %s, id: %d, (not defined)\n", n, name, id);
        return false;
    }
    QBP_TRACE("(%d) name: %s, id: %d\n", n, name, id);
    ++branchDepth;
    push(node);
    return true;
}

mxml_node_t* XMLwrapper::exitBranch() {
    if (branchDepth > 0) --branchDepth;
    // Returns the entry popped, which is the branch just left. node keeps its value, and later
    // lookups search the new stack top.
    return pop();
}

int XMLwrapper::getBranchID(int min, int max) {
    // Reads the id of node, the element last entered or found. A min and max of both 0 mean no
    // limit.
    const int id = node ? str2int(mxmlElementGetAttr(node, "id")) : 0;
    if (min == 0 && max == 0) return id;
    return limited(id, min, max);
}

int XMLwrapper::getParameter(const char* name, int defaultValue, int min, int max) {
    const int n = beginTraceLine();
    node = findChild("par", "name", name);
    if (!node) {
        QBP_TRACE("(%d) name: %s, default: %d, min: %d, max: %d, (not defined)\n", n, name, defaultValue, min, max);
        return defaultValue;
    }
    const char* text = mxmlElementGetAttr(node, "value");
    if (!text) {
        QBP_TRACE("(%d) name: %s, default: %d, min: %d, max: %d, (no value)\n", n, name, defaultValue, min, max);
        return defaultValue;
    }
    // For example, "200" with the range 0..127 gives 127.
    const int value = limited(str2int(text), min, max);
    QBP_TRACE("(%d) name: %s, default: %d, min: %d, max: %d, value: %d\n", n, name, defaultValue, min, max, value);
    return value;
}

int XMLwrapper::getParameter_Int(const char* name, int defaultValue) {
    return getParameter(name, defaultValue, 0, 127);
}

bool XMLwrapper::getParameter_Bool(const char* name, int defaultValue) {
    const int n = beginTraceLine();
    node = findChild("par_bool", "name", name);
    if (!node) {
        QBP_TRACE("(%d) name: %s, default: %d (not defined)\n", n, name, defaultValue);
        return defaultValue != 0;
    }
    const char* text = mxmlElementGetAttr(node, "value");
    if (!text) {
        QBP_TRACE("(%d) name: %s, default: %d, value: (no value)\n", n, name, defaultValue);
        return defaultValue != 0;
    }
    // Only text starting with 'y' or 'Y' is true; "no", "1" and "true" all read as false.
    const bool value = text[0] == 'Y' || text[0] == 'y';
    QBP_TRACE("(%d) name: %s, default: %d, value: %d\n", n, name, defaultValue, value ? 1 : 0);
    return value;
}

float XMLwrapper::getParameter_Real(const char* name, float defaultValue) {
    const int n = beginTraceLine();
    node = findChild("par_real", "name", name);
    // A missing element and a missing value both return the default, unlimited.
    const char* text = node ? mxmlElementGetAttr(node, "value") : nullptr;
    if (!text) {
        QBP_TRACE("(%d) name: %s, default: %f\n", n, name, static_cast<double>(defaultValue));
        return defaultValue;
    }
    const float value = str2real(text);
    QBP_TRACE("(%d) name: %s, default: %f, value: %f\n", n, name, static_cast<double>(defaultValue),
              static_cast<double>(value));
    return value;
}

float XMLwrapper::getParameter_Real(const char* name, float defaultValue, float min, float max) {
    // The default is limited too, e.g. a default of 5 with the range 0..1 gives 1.
    const float value = limited(getParameter_Real(name, defaultValue), min, max);
    // Prints a second trace line under the same number as the inner lookup.
    QBP_TRACE("(%d) name: %s, default: %f, min: %f, max: %f, value: %f\n", readCount, name,
              static_cast<double>(defaultValue), static_cast<double>(min), static_cast<double>(max),
              static_cast<double>(value));
    return value;
}

void XMLwrapper::getParameter_String(const char* name, char* buffer, int size) {
    // The buffer is zeroed first, so a missing string leaves it empty. Copying at most size - 1
    // bytes keeps a terminator.
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
    const int n = beginTraceLine();
    node = findChild("string", "name", name);
    const char* result;
    if (!node) {
        result = "(not defined)";
    } else if (mxml_node_t* child = mxmlGetFirstChild(node); !child) {
        result = "(no child node)";
    } else if (mxmlGetType(child) != MXML_OPAQUE) {
        result = "(no opaque child type)";
    } else {
        const char* text = mxmlGetOpaque(child);
        if (buffer && size > 0 && text) std::strncpy(buffer, text, static_cast<size_t>(size - 1));
        result = buffer && size > 0 ? buffer : "";
    }
    QBP_TRACE("(%d) name: %s, param: %s\n", n, name, result);
}

// stack

void XMLwrapper::push(mxml_node_t* entry) {
    // Positions 1..99 are used and slot 0 is never written. A full stack prints a line and drops
    // the entry.
    if (stackPosition >= 99) {
        stdoutPrintf("BUG!: XMLwrapper::push() - full parentstack\n");
        return;
    }
    parentStack[++stackPosition] = entry;
}

mxml_node_t* XMLwrapper::pop() {
    if (stackPosition <= 0) {
        stdoutPrintf("BUG!: XMLwrapper::pop() - empty parentstack\n");
        // An empty stack gives the root rather than null, so an extra endBranch leaves node at the
        // root.
        return root;
    }
    mxml_node_t* entry = parentStack[stackPosition];
    parentStack[stackPosition] = nullptr;
    --stackPosition;
    return entry;
}

mxml_node_t* XMLwrapper::peek() {
    if (stackPosition < 1) {
        stdoutPrintf("BUG!: XMLwrapper::peek() - empty parentstack\n");
        return root;
    }
    return parentStack[stackPosition];
}
