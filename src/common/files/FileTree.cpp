/*
 * Turns dates, byte counts and property-list values into display text, and implements the scanned
 * nodes and the tree that holds them. A `File` derives its name, extension, parent path and depth
 * from `rootpath` and its subpath, and reads size, dates and file number from its stored
 * `attributes`. A `Folder` adds `children` and recurses for expansion, search, XML and dumps.
 * `FileTree` attaches each new node through `findParent`, rebuilds `filelist` as the pre-order
 * walk of expanded nodes, and expands a page or path by an identifier. That identifier is either a
 * root identifier or a file number in decimal text. The `_expanded` flags and `filelist` are
 * shared state, so the page and path calls collapse the tree and clear the list before rebuilding.
 */
#include "common/files/FileTree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "foundation/NumberText.h"
#include "foundation/Print.h"

namespace {

// Returned by the formatted getters when an attribute is absent or has the wrong kind, so a row
// still shows text.
const char* const kInvalidAttribute = "(invalid attribute)";

std::string boolText(bool b) { return b ? "true" : "false"; }
// Zero or a negative depth yields an empty string, so a bad `_indent` cannot reach the size_t
// constructor.
std::string tabs(int64_t n) { return std::string(n > 0 ? size_t(n) : 0, '\t'); }

// Seconds between 1970-01-01 and the platform's reference date 2001-01-01 (UTC).
constexpr double kReferenceDateOffset = 978307200.0;

// Path rules of the platform's text paths: "/" separates, a run of separators counts as one.
std::vector<std::string> pathComponents(const std::string& path) {
    // Trace of "/a//b/": the leading slash gives "/", then "a" and "b", and the trailing slash
    // adds "/", so the result is ["/", "a", "b", "/"]. "a/b" gives ["a", "b"], a lone "/" gives
    // ["/"], and "" gives [].
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == '/') parts.push_back("/");
    std::string component;
    for (char c : path) {
        if (c == '/') {
            if (!component.empty()) parts.push_back(component);
            component.clear();
        } else {
            component.push_back(c);
        }
    }
    if (!component.empty()) parts.push_back(component);
    else if (path.size() > 1 && path.back() == '/') parts.push_back("/");
    return parts;
}

std::string trimTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// "a/b/" gives "b", "name" gives itself, and "/" stays "/".
std::string lastPathComponent(const std::string& path) {
    const std::string trimmed = trimTrailingSeparators(path);
    if (trimmed == "/") return "/";
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string deletingLastPathComponent(const std::string& path) {
    auto parts = pathComponents(trimTrailingSeparators(path));
    // A single relative component such as "a" has no parent and gives "", while "/" gives "/".
    if (parts.size() <= 1) return parts.empty() || parts[0] != "/" ? "" : "/";
    parts.pop_back();
    std::string joined;
    for (const auto& part : parts) {
        // No separator is added right after a leading "/": ["/", "a"] joins to "/a", and ["a",
        // "b"] joins to "a/b".
        if (!joined.empty() && joined != "/") joined += "/";
        joined += part;
    }
    return joined;
}

std::string stripTrailingZeros(std::string number) {
    // Only text with a decimal point is trimmed, so "100" keeps its zeros while "1.50" becomes
    // "1.5" and "2.0" becomes "2".
    if (number.find('.') == std::string::npos) return number;
    while (!number.empty() && number.back() == '0') number.pop_back();
    if (!number.empty() && number.back() == '.') number.pop_back();
    return number;
}

}  // namespace

std::string formatMediumDate(std::chrono::system_clock::time_point date) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    // The conversion uses the process's local time zone; the month names below are fixed English
    // text and do not depend on the locale.
    localtime_r(&t, &local);
    // Converts to a 12-hour clock: hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1 PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%s %d, %d at %d:%02d:%02d %s", months[local.tm_mon], local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

std::string formatByteCount(int64_t bytes) {
    // Zero has its own text, so no unit is chosen for it.
    if (bytes == 0) return "Zero KB";
    const double magnitude = std::fabs(double(bytes));
    // The magnitude decides the singular, so both 1 and -1 read "byte"; the sign stays in the
    // printed number.
    if (magnitude < 1000) return std::to_string(bytes) + (magnitude == 1 ? " byte" : " bytes");
    struct Unit {
        double size;
        const char* name;
        int decimals;
    };
    static const Unit units[] = {{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}, {1e15, "PB", 2}};
    const Unit* unit = &units[0];
    // Picks the largest unit that is not bigger than the magnitude: 2500 selects KB, and 3e6
    // selects MB.
    for (const auto& u : units)
        if (magnitude >= u.size) unit = &u;
    char text[64];
    for (;;) {
        // The division keeps the sign of `bytes`; the precision comes from the unit, so 1.5e6
        // prints as "1.5" MB.
        std::snprintf(text, sizeof text, "%.*f", unit->decimals, double(bytes) / unit->size);
        // A count that rounds up to a thousand of its unit reads as one of the next ("1 MB").
        if (unit == &units[std::size(units) - 1] || std::fabs(std::strtod(text, nullptr)) < 1000) break;
        ++unit;
    }
    return stripTrailingZeros(text) + " " + unit->name;
}

std::string plistDescription(const PlistValue& value) {
    switch (value.kind()) {
    case PlistValue::Kind::boolean: return boolText(*value.asBool());
    case PlistValue::Kind::integer: return std::to_string(*value.asInteger());
    case PlistValue::Kind::real: return numberText(*value.asReal());
    case PlistValue::Kind::string: return "\"" + *value.asString() + "\"";
    case PlistValue::Kind::data: return std::to_string(value.asData()->size()) + " bytes";
    case PlistValue::Kind::date: {
        // Dates are stored as seconds since the reference date; adding the offset gives Unix
        // seconds, which are floored to whole seconds before formatting.
        const double unixSeconds = value.asDate()->secondsSinceReferenceDate + kReferenceDateOffset;
        return formatMediumDate(std::chrono::system_clock::from_time_t(std::time_t(std::floor(unixSeconds))));
    }
    case PlistValue::Kind::array: {
        std::string text = "[";
        // `text` starts as "[", so a length above 1 means an element is already written and a
        // separator is needed; an empty array gives "[]".
        for (const auto& element : *value.asArray()) text += (text.size() > 1 ? ", " : "") + plistDescription(element);
        return text + "]";
    }
    case PlistValue::Kind::dictionary: {
        const auto& dict = *value.asDictionary();
        // An empty dictionary is written "[:]", which tells it apart from an empty array.
        if (dict.empty()) return "[:]";
        std::string text = "[";
        // Entries appear in the dictionary's own iteration order.
        for (const auto& [key, element] : dict)
            text += (text.size() > 1 ? ", " : "") + ("\"" + key + "\": ") + plistDescription(element);
        return text + "]";
    }
    }
    // Only reached for a kind the switch does not list.
    return "";
}

// ---- FileBase -------------------------------------------------------------------

int64_t FileBase::count = 0;

// Pre-increment gives the first node id 1; `count` is shared by every node and is not locked.
FileBase::FileBase() { _id = ++count; }

std::string FileBase::getIDFormatted() const { return std::to_string(_id); }

void FileBase::dumpout() const {
    print(tabs(_indent) + "<item id=" + std::to_string(_id) + " _remote='" + boolText(_remote) + "' _expanded='" +
          boolText(_expanded) + "' _selected='" + boolText(_selected) + "' _indent='" + std::to_string(_indent) +
          "' />");
}

// ---- File -----------------------------------------------------------------------

void File::setSubpath(std::string subpath) {
    subpath_ = std::move(subpath);
    // Keeps `_indent` in step with the subpath, which `list`, `xml` and `findParent` read.
    setSubpathDepth();
}

void File::setSubpathDepth() {
    const auto parts = pathComponents(subpath_);
    // Depth is the component count minus one: "a" gives 0, "a/b/c" gives 2, and an empty subpath
    // gives 0.
    _indent = parts.empty() ? 0 : int64_t(parts.size()) - 1;
}

// The root node has an empty subpath, so its path ends in "/".
std::string File::getFilePath() const { return rootpath + "/" + subpath_; }

std::string File::getFileName() const {
    // The root node, having no subpath, takes its name from `rootpath`.
    return subpath_.empty() ? lastPathComponent(rootpath) : lastPathComponent(subpath_);
}

std::string File::getFileExtension() const {
    // The root never reports an extension. Otherwise the text after the last dot is used:
    // "x.tar.gz" gives "gz", ".hidden" gives "hidden", and "README" gives "".
    if (subpath_.empty()) return "";
    const std::string name = lastPathComponent(subpath_);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string File::getParentPath() const {
    // A top-level entry has one component and gets "", which makes `findParent` attach it to the
    // root.
    if (pathComponents(subpath_).size() <= 1) return "";
    return deletingLastPathComponent(subpath_);
}

std::optional<int64_t> File::numberAttribute(const std::string& key) const {
    const PlistValue* v = attributes.find(key);
    // Only integer values count, so a size or file number stored as a real or a string reads as
    // missing.
    if (!v || !v->isInteger()) return std::nullopt;
    return *v->asInteger();
}

std::optional<std::chrono::system_clock::time_point> File::dateAttribute(const std::string& key) const {
    const PlistValue* v = attributes.find(key);
    if (!v || !v->isDate()) return std::nullopt;
    // Fractional seconds are kept here through a double duration, whereas `plistDescription`
    // floors them.
    const double unixSeconds = v->asDate()->secondsSinceReferenceDate + kReferenceDateOffset;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(unixSeconds)));
}

// Returns -1 when the attribute is missing; `list` prints that -1 as the id.
int64_t File::getSystemFileNumber() const { return numberAttribute(NSFileSystemFileNumber).value_or(-1); }

std::string File::getSystemFileNumberFormatted() const {
    const auto n = numberAttribute(NSFileSystemFileNumber);
    return n ? std::to_string(*n) : kInvalidAttribute;
}

std::chrono::system_clock::time_point File::getModificationDate() const {
    // Falls back to the current time when the date is missing, whereas the formatted variant shows
    // the placeholder text instead.
    return dateAttribute(NSFileModificationDate).value_or(std::chrono::system_clock::now());
}

std::string File::getModifiedDateFormatted() const {
    const auto d = dateAttribute(NSFileModificationDate);
    return d ? formatMediumDate(*d) : kInvalidAttribute;
}

std::chrono::system_clock::time_point File::getCreationDate() const {
    return dateAttribute(NSFileCreationDate).value_or(std::chrono::system_clock::now());
}

std::string File::getCreationDateFormatted() const {
    const auto d = dateAttribute(NSFileCreationDate);
    return d ? formatMediumDate(*d) : kInvalidAttribute;
}

int64_t File::getFileSize() const { return numberAttribute(NSFileSize).value_or(-1); }

std::string File::getFileSizeFormatted() const {
    const auto n = numberAttribute(NSFileSize);
    return n ? formatByteCount(*n) : kInvalidAttribute;
}

// A plain file contributes only itself; `Folder` adds its children.
void File::makeExpandedList(FileList& list) { list.push_back(self()); }

// Only directories can stay expanded; a file's flag is forced to false.
void File::setExpanded(bool value) { _expanded = isDirectory ? value : false; }

void File::findFileWithUID(const std::string& uid, FilePtr& found) {
    const std::string number = getSystemFileNumberFormatted();
    // The match is on the decimal text of the file number, such as "1234", not on `uid` or `_id`.
    if (uid != number) return;
    found = self();
    print(std::string(isDirectory ? "FileTree: The following folder was found: "
                                  : "FileTree: The following file was found: ") +
          " " + number + " " + getFileName());
}

// GCC 12 at -O2 and above reports a false overlap (-Wrestrict) inside the string
// concatenation below once it is inlined; the code copies nothing onto itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
void File::xml(std::string& result, int64_t indent) const {
    // The tab count comes from the `indent` argument, while `depth` reports the node's own
    // `_indent`, so the two can differ.
    result += "\n" + tabs(indent) + "<file name='" + getFileName() + "' size='" + getFileSizeFormatted() +
              "' created='" + getCreationDateFormatted() + "' modified='" + getModifiedDateFormatted() + "' depth='" +
              std::to_string(_indent) + "' />";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Folders show their subpath and omit size; the leading tabs follow `_indent`.
void File::list(std::string& result) const {
    result += tabs(_indent);
    if (!isDirectory)
        result += "<file id='" + std::to_string(getSystemFileNumber()) + "' name='" + getFileName() + "' size='" +
                  getFileSizeFormatted() + "' created='" + getCreationDateFormatted() + "' modified='" +
                  getModifiedDateFormatted() + "' depth='" + std::to_string(_indent) + "' />";
    else
        result += "<folder id='" + std::to_string(getSystemFileNumber()) + "' name='" + getFileName() + "' subpath='" +
                  subpath_ + "' created='" + getCreationDateFormatted() + "' modified='" + getModifiedDateFormatted() +
                  "' depth='" + std::to_string(_indent) + "' />";
}

namespace {

std::string nodeText(const std::shared_ptr<File>& node) {
    // Prints "nil" when the node is null, for example a parent that has already been released.
    if (!node) return "nil";
    return std::string(node->isDirectory ? "Folder" : "File") + "(id: " + node->getIDFormatted() + ")";
}

std::string fieldLine(int64_t id, const std::string& tabsText, const std::string& label, const std::string& type,
                      const std::string& value) {
    return tabsText + "<item id=" + std::to_string(id) + " label='" + label + "' type='" + type + "' value='" + value +
           "' />";
}

}  // namespace

void File::dumpout() const {
    const std::string t = tabs(_indent);
    // The output order is: the filename line, the base flags, one line with all fields, and then
    // one line per field from the node's own class.
    print(t + "<item id=" + std::to_string(_id) + " filename='" + getFileName() + "' />");
    FileBase::dumpout();
    print(t + "<item id=" + std::to_string(_id) + " uid=" + std::to_string(uid) + " parent='" +
          nodeText(parent.lock()) + "' rootpath='" + rootpath + "' subpath='" + subpath_ + "' exists=" +
          boolText(exists) + " isDirectory=" + boolText(isDirectory) + " isWritable=" + boolText(isWritable) +
          " isReadeble=" + boolText(isReadeble) + " isExecutable=" + boolText(isExecutable) +
          " isDeleteble=" + boolText(isDeleteble) + " attributes='" + plistDescription(attributes) + "' />");
    // Virtual dispatch: for a `Folder` this prints only the children line, not the `File` field
    // lines.
    dumpoutOwnFields(t);
}

void File::dumpoutOwnFields(const std::string& t) const {
    const auto parentNode = parent.lock();
    print(fieldLine(_id, t, "uid", "NSNumber", std::to_string(uid)));
    print(fieldLine(_id, t, "parent", "Optional<File>", nodeText(parentNode)));
    print(fieldLine(_id, t, "rootpath", "String", rootpath));
    print(fieldLine(_id, t, "subpath", "String", subpath_));
    print(fieldLine(_id, t, "exists", "Bool", boolText(exists)));
    print(fieldLine(_id, t, "isDirectory", "Bool", boolText(isDirectory)));
    print(fieldLine(_id, t, "isWritable", "Bool", boolText(isWritable)));
    print(fieldLine(_id, t, "isReadeble", "Bool", boolText(isReadeble)));
    print(fieldLine(_id, t, "isExecutable", "Bool", boolText(isExecutable)));
    print(fieldLine(_id, t, "isDeleteble", "Bool", boolText(isDeleteble)));
    print(fieldLine(_id, t, "attributes", "Dictionary<FileAttributeKey, Any>", plistDescription(attributes)));
}

// ---- Folder ---------------------------------------------------------------------

Folder::Folder() { isDirectory = true; }

// The folder always lists itself; its children follow only while it is expanded, and each child
// folder applies its own flag in turn.
void Folder::makeExpandedList(FileList& list) {
    File::makeExpandedList(list);
    if (!_expanded) return;
    for (const auto& child : children) child->makeExpandedList(list);
}

void Folder::setExpanded(bool value) {
    File::setExpanded(value);
    // The value spreads to the whole subtree, and any file below stays false whatever the value.
    for (const auto& child : children) child->setExpanded(value);
}

void Folder::findFileWithUID(const std::string& uid, FilePtr& found) {
    File::findFileWithUID(uid, found);
    // Pre-order search: the folder itself first, then each child, stopping at the first match.
    if (found) return;
    for (const auto& child : children) {
        child->findFileWithUID(uid, found);
        if (found) return;
    }
}

// GCC 12 at -O2 and above reports a false overlap (-Wrestrict) inside the string
// concatenation below once it is inlined; the code copies nothing onto itself.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
void Folder::xml(std::string& result, int64_t indent) const {
    // The outermost call (indent 0) writes the absolute `rootpath`; nested folders write their
    // relative subpath.
    result += "\n" + tabs(indent) + (indent == 0 ? "<folder path='" + rootpath : "<folder subpath='" + subpath()) +
              "' expanded='" + boolText(_expanded) + "' created='" + getCreationDateFormatted() + "' modified='" +
              getModifiedDateFormatted() + "' depth='" + std::to_string(_indent) + "' >";
    // Children are written one level deeper, and the closing tag uses the folder's own indent.
    for (const auto& child : children) child->xml(result, indent + 1);
    result += "\n" + tabs(indent) + "</folder>";
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void Folder::dumpoutOwnFields(const std::string& t) const {
    std::string value = "[";
    // Children are listed in attach order, one `nodeText` each.
    for (size_t i = 0; i < children.size(); ++i) value += (i ? ", " : "") + nodeText(children[i]);
    print(fieldLine(_id, t, "children", "Array<File>", value + "]"));
}

void Folder::dumpout() const {
    File::dumpout();
    // After the folder's own lines, every child dumps itself recursively with its own tabs.
    print(tabs(_indent) + "<item id=" + std::to_string(_id) + " label='children' type='Array<File>' />");
    for (const auto& child : children) child->dumpout();
}

// ---- FileTree -------------------------------------------------------------------

void FileTree::findParent(const FilePtr& node) {
    // The scanner installs the root before the first child; without one there is nothing
    // to attach to.
    if (!root) return;
    // The root has no parent, so the ancestor walk in `makeExpandedPath` stops there.
    root->parent.reset();
    FolderPtr parentFolder = root;
    // Depth-0 nodes, and nodes whose parent path is empty, stay under the root.
    if (node->_indent > 0) {
        const std::string parentPath = node->getParentPath();
        if (!parentPath.empty()) {
            // The search runs from the end so the most recently added folder with that subpath
            // wins; a parent not yet in `filelist` leaves the node under the root.
            for (auto it = filelist.rbegin(); it != filelist.rend(); ++it) {
                if ((*it)->isDirectory && (*it)->subpath() == parentPath) {
                    if (auto folder = std::dynamic_pointer_cast<Folder>(*it)) {
                        parentFolder = folder;
                        break;
                    }
                }
            }
        }
    }
    node->parent = parentFolder;
    // Children keep the order in which they were attached.
    parentFolder->children.push_back(node);
}

void FileTree::makeExpandedList() {
    // The root itself is never a row; only its children and their expanded descendants are.
    filelist.clear();
    if (!root) return;
    for (const auto& child : root->children) child->makeExpandedList(filelist);
}

void FileTree::setExpanded(bool value) {
    if (!root) return;
    // The root's own flag is left as it is; callers set it separately.
    for (const auto& child : root->children) child->setExpanded(value);
}

void FileTree::dumpout() const {
    // Each listed folder dumps its whole subtree as well, so a node under an expanded folder is
    // printed more than once.
    for (const auto& node : filelist) node->dumpout();
}

void FileTree::dumpoutRoot() const {
    if (root) root->dumpout();
}

std::string FileTree::xml() const {
    std::string result;
    if (root) root->xml(result, 0);
    return result;
}

std::string FileTree::list() const {
    // One line per row of `filelist`, each starting with a newline and a tab before the node's own
    // indent tabs.
    std::string result = "\n<!-- file list -->\n<files basepath='" + basePath + "'>";
    for (const auto& node : filelist) {
        result += "\n\t";
        node->list(result);
    }
    return result + "\n</files>";
}

FilePtr FileTree::findFileWithUID(const std::string& uid) const {
    // The root identifier returns `root` directly, even when it is null.
    if (uid == NSFileProviderRootContainerItemIdentifier) {
        print("FileTree: The file (root) was found :  " + uid);
        return root;
    }
    if (!root) return nullptr;
    FilePtr found;
    // The root is never matched by its file number; only its descendants are searched.
    for (const auto& child : root->children) {
        child->findFileWithUID(uid, found);
        if (found) break;
    }
    return found;
}

FolderPtr FileTree::expandFound(const std::string& identifier) {
    const FilePtr found = findFileWithUID(identifier);
    if (!found) {
        print("Warning: The file was not found.");
        return nullptr;
    }
    // `filelist` is not cleared here; callers clear it first. After a collapse the children's
    // flags are false, so only the folder and its direct children are appended.
    if (auto folder = std::dynamic_pointer_cast<Folder>(found)) {
        folder->_expanded = true;
        folder->makeExpandedList(filelist);
        return folder;
    }
    // A file cannot be expanded, so it is left collapsed and the list stays unchanged.
    found->_expanded = false;
    print("Warning: The file cannot become expanded.");
    return nullptr;
}

void FileTree::makeExpandedPage(const std::string& identifier) {
    if (!root) return;
    // Collapsing first means only the requested level is shown, either the root's children or the
    // found folder with its children.
    setExpanded(false);
    filelist.clear();
    if (identifier == NSFileProviderRootContainerItemIdentifier) {
        root->_expanded = true;
        makeExpandedList();
        print("FileTree: Root node was expanded.");
        return;
    }
    expandFound(identifier);
}

void FileTree::makeExpandedPath(const std::string& identifier) {
    setExpanded(false);
    filelist.clear();
    // Here the working-set identifier also counts as the root, unlike in `makeExpandedPage`.
    if (identifier == NSFileProviderRootContainerItemIdentifier ||
        identifier == NSFileProviderWorkingSetContainerItemIdentifier) {
        if (!root) return;
        root->_expanded = true;
        makeExpandedList();
        print("FileTree: (" + identifier + ") Root node was expanded.");
        return;
    }
    if (!root) {
        print("Warning: The file was not found.");
        return;
    }
    const FolderPtr folder = expandFound(identifier);
    // Marks every ancestor as expanded, up to and including the root. `filelist` already holds
    // just the found folder and its children, so these flags take effect only at the next
    // `makeExpandedList`.
    for (auto up = folder ? folder->parent.lock() : nullptr; up; up = up->parent.lock()) up->_expanded = true;
}
