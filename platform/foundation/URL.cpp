/*
 * Builds and edits URL values whose path is kept percent-encoded. Every path edit decodes
 * encodedPath_, changes the decoded text and hands it to withPath, which collapses runs of "/",
 * adds or drops the trailing "/" and encodes the result again with the path character set. Parsing
 * splits text into scheme, authority, path and an unparsed suffix, and absoluteString joins the
 * same pieces back together. Only fileURLWithPath and the one-argument appendingPathComponent look
 * at the disk, to decide whether a file URL names a folder.
 */
#include "foundation/URL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>

namespace {

// The characters a path keeps unescaped (the platform's "URL path allowed" set).
bool isPathCharacter(unsigned char c) {
    // In the default C locale, bytes above 0x7F are not alphanumeric, so non-ASCII bytes are
    // always escaped.
    if (std::isalnum(c)) return true;
    switch (c) {
    // clang-format off
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case '=': case '@': case '_': case '~':
        return true;
    default:
        return false;
        // clang-format on
    }
}

// The characters a URL text may hold at all (RFC 3986 reserved and unreserved, and "%").
bool isURLCharacter(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
    // clang-format off
    case '-': case '.': case '_': case '~': case ':': case '/': case '?': case '#': case '[':
    case ']': case '@': case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=': case '%':
        return true;
    default:
        return false;
        // clang-format on
    }
}

// The value of one hex digit, or -1 for anything else, which callers use to reject a bad escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each byte outside the path set becomes "%" and two upper-case hex digits; a space (0x20) gives
// "%20", and "%" itself gives "%25", so decoding restores the text.
std::string percentEncode(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (isPathCharacter(c)) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after "%"; otherwise the "%" is kept as a literal
        // character, so "100%" decodes to itself.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Runs of "/" become one.
std::string collapseSeparators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    // A "/" is kept only when the last kept character is not also "/", so "a//b///c" becomes
    // "a/b/c".
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    return out;
}

// The path without its trailing "/", the root staying "/".
std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isFolderOnDisk(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string currentFolder() {
    char buffer[PATH_MAX];
    // When getcwd fails, for instance because the path is longer than the buffer, relative paths
    // are resolved against "/".
    if (::getcwd(buffer, sizeof buffer)) return buffer;
    return "/";
}

std::string lastComponentOf(const std::string& decodedPath) {
    const std::string path = withoutTrailingSlash(decodedPath);
    // The root has no last component of its own, so "/" is returned as it is.
    if (path == "/") return path;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Position of the full stop that starts the extension of `component`; npos when none.
// A leading full stop names a hidden item, not an extension.
std::size_t extensionDot(const std::string& component) {
    const auto dot = component.rfind('.');
    // "archive.tar.gz" gives the dot before "gz"; ".profile" (dot at 0) and "name." (dot last)
    // have no extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == component.size()) return std::string::npos;
    return dot;
}

}  // namespace

URL URL::fileURLWithPath(const std::string& path) {
    // An empty or relative path is joined to the current folder, so absolute is never empty and
    // back() is defined; an empty path gives the current folder plus "/", which names a folder.
    std::string absolute = path.empty() || path[0] != '/' ? currentFolder() + "/" + path : path;
    const bool isDirectory = absolute.back() == '/' || isFolderOnDisk(absolute);
    return fileURLWithPath(absolute, isDirectory);
}

URL URL::fileURLWithPath(const std::string& path, bool isDirectory) {
    std::string absolute = path.empty() || path[0] != '/' ? currentFolder() + "/" + path : path;
    URL url;
    url.scheme_ = "file";
    url.hasAuthority_ = true;
    return url.withPath(absolute, isDirectory);
}

std::optional<URL> URL::URLWithString(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // Every character is checked first, and every escape must have two hex digits, so the
    // splitting below never meets a byte it must reject.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (!isURLCharacter(c)) return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return std::nullopt;
    }
    URL url;
    std::size_t pos = 0;
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", then ":".
    if (std::isalpha(static_cast<unsigned char>(text[0]))) {
        std::size_t i = 1;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                                   text[i] == '-' || text[i] == '.'))
            ++i;
        if (i < text.size() && text[i] == ':') {
            url.scheme_ = text.substr(0, i);
            pos = i + 1;
        }
    }
    if (text.compare(pos, 2, "//") == 0) {
        url.hasAuthority_ = true;
        const auto end = text.find_first_of("/?#", pos + 2);
        url.authority_ = text.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
        pos = end == std::string::npos ? text.size() : end;
    }
    const auto pathEnd = text.find_first_of("?#", pos);
    url.encodedPath_ = text.substr(pos, pathEnd == std::string::npos ? std::string::npos : pathEnd - pos);
    if (pathEnd != std::string::npos) url.suffix_ = text.substr(pathEnd);
    return url;
}

bool URL::isFileURL() const {
    std::string lower;
    // Schemes compare without regard to case, so "FILE:" counts as a file URL.
    for (char c : scheme_) lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "file";
}

std::string URL::host() const {
    std::string host = authority_;
    // User information up to the last "@" and any ":port" are dropped, while a bracketed IPv6 host
    // keeps its brackets; "u@[::1]:80" gives "[::1]".
    if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        return close == std::string::npos ? host : host.substr(0, close + 1);
    }
    if (const auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
    return host;
}

bool URL::hasDirectoryPath() const { return !encodedPath_.empty() && encodedPath_.back() == '/'; }

std::string URL::path() const { return withoutTrailingSlash(percentDecode(encodedPath_)); }

std::string URL::absoluteString() const {
    std::string text;
    if (!scheme_.empty()) text += scheme_ + ":";
    if (hasAuthority_) text += "//" + authority_;
    return text + encodedPath_ + suffix_;
}

std::string URL::lastPathComponent() const { return lastComponentOf(percentDecode(encodedPath_)); }

std::string URL::pathExtension() const {
    const std::string component = lastPathComponent();
    const auto dot = extensionDot(component);
    return dot == std::string::npos ? std::string() : component.substr(dot + 1);
}

URL URL::appendingPathComponent(const std::string& component) const {
    URL url = appendingPathComponent(component, !component.empty() && component.back() == '/');
    // As the platform does for file URLs, a folder on disk gives a folder URL.
    if (isFileURL() && !url.hasDirectoryPath() && isFolderOnDisk(url.path())) return url.withPath(url.path(), true);
    return url;
}

URL URL::appendingPathComponent(const std::string& component, bool isDirectory) const {
    std::string base = percentDecode(encodedPath_);
    // A "/" goes only between a non-empty base and the component; a leading "/" on the component
    // is merged by collapseSeparators in withPath.
    if (!base.empty() && base.back() != '/') base += '/';
    return withPath(base + component, isDirectory);
}

URL URL::appendingPathExtension(const std::string& extension) const {
    const std::string base = withoutTrailingSlash(percentDecode(encodedPath_));
    // There is nothing to extend for an empty extension, an empty path or the root, so the URL
    // comes back unchanged.
    if (extension.empty() || base.empty() || base == "/") return *this;
    return withPath(base + "." + extension, hasDirectoryPath());
}

URL URL::deletingLastPathComponent() const {
    const std::string base = withoutTrailingSlash(percentDecode(encodedPath_));
    // The root has no parent, so it is returned as it is; a lone relative component such as
    // "a.txt" gives "./".
    if (base == "/") return *this;
    const auto slash = base.rfind('/');
    if (slash == std::string::npos) return withPath("./", true);
    // Everything up to the last "/" is kept as a folder: "/tmp/a" gives "/tmp/", and "/a" gives
    // "/".
    return withPath(base.substr(0, slash + 1), true);
}

URL URL::deletingPathExtension() const {
    const std::string base = withoutTrailingSlash(percentDecode(encodedPath_));
    const std::string component = lastComponentOf(base);
    const auto dot = extensionDot(component);
    if (dot == std::string::npos) return *this;
    // Cuts at the dot's place within the full path: "/tmp/a.txt" has component "a.txt" with the
    // dot at 1, so it keeps 10 - 5 + 1 = 6 characters, "/tmp/a".
    return withPath(base.substr(0, base.size() - component.size() + dot), hasDirectoryPath());
}

URL URL::withPath(std::string decodedPath, bool isDirectory) const {
    URL url = *this;
    decodedPath = collapseSeparators(decodedPath);
    // A folder gains one trailing "/", and an empty path becomes "/"; other paths lose theirs,
    // though the root stays "/" because withoutTrailingSlash keeps it.
    if (isDirectory && (decodedPath.empty() || decodedPath.back() != '/')) decodedPath += '/';
    if (!isDirectory) decodedPath = withoutTrailingSlash(decodedPath);
    url.encodedPath_ = percentEncode(decodedPath);
    return url;
}
