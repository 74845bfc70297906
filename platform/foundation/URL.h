#pragma once
// URLs: file URLs (made from a path) and web addresses (parsed from text).
//
// A URL is a value. The path is kept percent-encoded, as it appears in the URL's text;
// `path()` gives it decoded, `absoluteString()` the full text. Path operations follow the
// platform's rules: components are separated by "/", a run of separators counts as one,
// and a trailing "/" marks a folder (`hasDirectoryPath()`). The platform's calls that touch
// the disk are in FileManager.h; this class never touches it, except that
// `fileURLWithPath` looks whether a folder stands at the path, as the platform does.

#include <optional>
#include <string>

class URL {
public:
    // A file URL for `path`; a relative path is taken relative to the current folder.
    // The URL names a folder when `path` ends in "/" or a folder exists there.     [any]
    static URL fileURLWithPath(const std::string& path);
    static URL fileURLWithPath(const std::string& path, bool isDirectory);
    // Parses `text`; absent when it is empty or holds characters a URL may not hold
    // (blanks, control characters, non-ASCII, bad percent escapes).              [any]
    static std::optional<URL> URLWithString(const std::string& text);

    // "file" for file URLs, "https" for web addresses, empty for a relative reference.
    const std::string& scheme() const { return scheme_; }
    // The host of the authority part ("example.com"), empty when there is none.
    std::string host() const;
    bool isFileURL() const;
    bool hasDirectoryPath() const;

    // The decoded path without its trailing "/" ("/" stays "/").
    std::string path() const;
    // The URL as text, percent-encoded ("file:///tmp/a%20b.txt").
    std::string absoluteString() const;

    // The last component of the path ("b.txt"; "/" for the root).
    std::string lastPathComponent() const;
    // The text after the last full stop of the last component; empty when it has none.
    std::string pathExtension() const;

    URL appendingPathComponent(const std::string& component) const;
    URL appendingPathComponent(const std::string& component, bool isDirectory) const;
    URL appendingPathExtension(const std::string& extension) const;
    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;

    bool operator==(const URL& other) const { return absoluteString() == other.absoluteString(); }

private:
    URL() = default;
    // The same URL with another decoded path; scheme, authority, query and fragment stay.
    URL withPath(std::string decodedPath, bool isDirectory) const;

    std::string scheme_;
    bool hasAuthority_ = false;
    std::string authority_;
    std::string encodedPath_;  // as in the text, a folder keeps its trailing "/"
    std::string suffix_;       // "?query#fragment" as given
};
