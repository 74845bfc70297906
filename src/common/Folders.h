#pragma once
// Folder and path helpers shared by both programs.

#include <optional>
#include <string>

#include "foundation/URL.h"

// Makes sure something exists at the URL's path, creating the folder with its missing
// parents; false (and one queued ERROR line) when creation fails. What is found there
// is not checked to be a folder.                                                [any]
bool ensureDirectoryExists(const URL& url);

// Set by `getPaths()` and by nothing else; absent until then.
extern std::optional<URL> documentsURL;
extern std::optional<URL> resourcesURL;
// Never set.
extern std::optional<URL> sharedURLAudio;
extern std::optional<URL> sharedURLMIDI;

// Fills `documentsURL` and `resourcesURL` and logs both.                        [any]
void getPaths();

// `withPrefix` + "-" + a text no other call gives; the bare text without prefix.   [any]
std::string uniqueName(const std::optional<std::string>& withPrefix);
