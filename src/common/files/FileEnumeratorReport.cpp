// The file-system report of the folder scanner: where the bundle's parts lie, what its
// resource folder holds, and where the standard folders are.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/files/FileEnumerator.h"
#include "foundation/Bundle.h"
#include "foundation/FileManagerWalk.h"
#include "foundation/Print.h"

namespace {

std::string boolText(bool b) { return b ? "true" : "false"; }

std::string listText(const std::vector<std::string>& items, bool quoted) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += quoted ? "\"" + items[i] + "\"" : items[i];
    }
    return text + "]";
}

std::string urlListText(const std::vector<URL>& urls) {
    std::vector<std::string> texts;
    for (const auto& url : urls) texts.push_back(url.absoluteString());
    return listText(texts, false);
}

// Bundle locations the platform keeps in fixed subfolders of a bundle.
URL bundleFolder(const Bundle& bundle, const std::string& name) {
    return bundle.bundleURL().appendingPathComponent(name, true);
}

URL executableURL() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return URL::fileURLWithPath(ec ? std::string() : exe.string(), false);
}

std::vector<std::string> pngResources(const FileManager& manager, const std::string& folder) {
    std::vector<std::string> paths;
    if (auto names = manager.contentsOfDirectory(folder, nullptr))
        for (const auto& name : *names) {
            const auto dot = name.rfind('.');
            if (dot != std::string::npos && name.substr(dot + 1) == "png") paths.push_back(folder + "/" + name);
        }
    return paths;
}

// The standard folders of a Linux desktop that stand for the platform's folder kinds; kinds
// without a counterpart exist in no domain.
std::vector<URL> standardFolder(const FileManager& manager, int kind) {
    const char* home = std::getenv("HOME");
    const std::string homePath = home && home[0] == '/' ? home : "";
    auto inHome = [&](const std::string& name) {
        return homePath.empty() ? std::vector<URL>{}
                                : std::vector<URL>{URL::fileURLWithPath(homePath + "/" + name, true)};
    };
    switch (kind) {
    case 9: return manager.urls(NSSearchPathDirectory::documentDirectory, allDomainsMask);
    case 7: return {URL::fileURLWithPath("/home", true)};
    case 12: return inHome("Desktop");
    case 13: return inHome(".cache");
    case 14: return inHome(".local/share");
    case 15: return inHome("Downloads");
    case 17: return inHome("Videos");
    case 18: return inHome("Music");
    case 19: return inHome("Pictures");
    case 21: return inHome("Public");
    default: return {};
    }
}

// Where the bundle's parts lie: its resources, its folder, identifier, principal class and
// description, the executable and the bundle's fixed subfolders.
void printBundleLocations(const Bundle& bundle, const FileManager& manager) {
    const auto resourceURL = bundle.resourceURL();
    const auto info = bundle.infoDictionary();

    print("Der temporäre Ordner ist: ");
    print(temporaryDirectory(manager).absoluteString());
    print("Das momentane Wurzelverzeichnis ist: ");
    print(currentDirectoryPath(manager));
    print("Die Resourcen befinden sich im Ordner: ");
    print(resourceURL ? resourceURL->absoluteString() : "empty (resourceURL)");
    print(bundle.resourcePath().value_or(""));
    print("Der Hauptordner ist: ");
    print(bundle.bundleURL().absoluteString());
    print(bundle.bundlePath());
    print("Die Identifikation ist: ");
    print(bundle.bundleIdentifier().value_or("empty (bundleIdentifier)"));
    print("Die Hauptklasse ist: ");
    const PlistValue* principal = info ? info->find("NSPrincipalClass") : nullptr;
    print(principal && principal->isString() ? *principal->asString() : "empty (principalClass)");
    print(info ? plistDescription(*info) : "empty (infoDictionary)");
    print("Die ausführbare Datei ist: ");
    print(executableURL().absoluteString());
    print(executableURL().path());
    const struct {
        const char* heading;
        const char* folder;
    } locations[] = {
        {"Private Rahmenwerke sind in: ", "Frameworks"},
        {"Gemeinsame Rahmenwerke sind in: ", "SharedFrameworks"},
        {"Die Plugins befinden sich in: ", "PlugIns"},
        {"Der Ordner für den gemeisamen Support ist: ", "SharedSupport"},
    };
    for (const auto& location : locations) {
        print(location.heading);
        const URL url = bundleFolder(bundle, location.folder);
        print(url.absoluteString());
        print(url.path());
    }
    print("Die AppStore Quittungen liegen in: ");
    print(bundleFolder(bundle, "_MASReceipt").appendingPathComponent("receipt", false).absoluteString());
}

// Every folder kind of the platform, with the folders that stand for it here.
void printStandardFolders(const FileManager& manager) {
    print("Folgende globale Ordner sind definiert: ");
    // clang-format off
    const struct { const char* label; int kind; } folders[] = {
        {"Dokumenten Ordner: ", 9}, {"Application Ordner: ", 1}, {"Demo Ordner: ", 2},
        {"Entwickler Application Ordner: ", 3}, {"Administrativer Ordner: ", 4}, {"Bibliotheks Ordner: ", 5},
        {"Entwickler Ordner: ", 6}, {"Nutzer Ordner: ", 7}, {"Dokumentations Ordner: ", 8},
        {"Dokument Ordner", 9}, {"Core Service Ordner: ", 10}, {"Autosaved Information Ordner: ", 11},
        {"Desktop Ordner: ", 12}, {"Cache Ordner: ", 13}, {"Application Support Ordner: ", 14},
        {"Downloads Ordner: ", 15}, {"Eingabemethoden Ordner: ", 16}, {"Filme Ordner: ", 17},
        {"Musik Ordner: ", 18}, {"Bilder Ordner: ", 19}, {"Druckerbeschreibungen Ordner: ", 20},
        {"Gemeinsamer Öffentlicher Ordner: ", 21}, {"Eigenschaftsdialog Ordner: ", 22},
        {"Element Austausch Ordner: ", 99}, {"Alle Application Ordner: ", 100}, {"Alle Resourcen Ordner : ", 101},
        // clang-format on
    };
    for (const auto& folder : folders) {
        print(folder.label);
        print(urlListText(standardFolder(manager, folder.kind)));
    }
}

}  // namespace

void FileEnumerator::testFileManager() {
    const auto bundle = Bundle::main();
    const std::string resourcePath = bundle->resourcePath().value_or("");
    printBundleLocations(*bundle, *fileManager);

    print("Der Inhalt des 'Resources' Ordners ist: ");
    NSErrorPtr error;
    if (auto names = fileManager->contentsOfDirectory(resourcePath, &error)) print(listText(*names, true));
    else print(error->description());
    print("Komplette Struktur des 'Resources' Ordners ist: ");
    if (auto paths = subpathsAtPath(*fileManager, resourcePath)) print(listText(*paths, true));
    else print("empty (subpaths)");
    print("Alle Pfade des 'Resources' Ordners sind: ");
    if (auto paths = subpathsOfDirectoryAtPath(*fileManager, resourcePath, &error)) print(listText(*paths, true));
    else print(error->description());

    print("Die Einzeluntersuchung der 'Resources' Ordners ergab folgendes: ");
    if (const auto walk = enumeratorAtPath(*fileManager, resourcePath))
        while (const auto item = walk->nextObject()) examineFile(*item, resourcePath);
    print("empty (object)");

    enumerate(resourcePath);

    print("Alle *.png Dateien im 'Resources' Ordners sind: ");
    print(listText(pngResources(*fileManager, resourcePath), true));

    printStandardFolders(*defaultFileManager);
}

void FileEnumerator::examineFile(const std::string& file, const std::string& path) {
    const std::string fullPath = path + "/" + file;
    bool isDirectory = false;
    const bool exists = fileManager->fileExists(fullPath, &isDirectory);
    print(" ");
    print(file);
    print(fullPath);
    print(" - file exists: " + boolText(fileManager->fileExists(fullPath)));
    print(" - file exist / is directory: " + boolText(exists) + " / " + boolText(isDirectory));
    print(" - file is writable: " + boolText(isWritableFileAtPath(*fileManager, fullPath)));
    print(" - file is readeble: " + boolText(isReadableFileAtPath(*fileManager, fullPath)));
    print(" - file is executable: " + boolText(isExecutableFileAtPath(*fileManager, fullPath)));
    print(" - file is deletable: " + boolText(isDeletableFileAtPath(*fileManager, fullPath)));
    NSErrorPtr error;
    if (auto attributes = fileManager->attributesOfItem(fullPath, &error)) print(plistDescription(*attributes));
    else print(error->description());
}
