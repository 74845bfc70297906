// The line between the view library and the drawing library, read from the symbols each
// exports: every class of the view layer is defined in one library, and the view library's
// names carry no type of the drawing library's outside libraries.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// `size` bytes at `offset` of `in`; fewer where the file ends.
std::string bytesAt(std::ifstream& in, uint64_t offset, uint64_t size) {
    std::string bytes(size, '\0');
    in.clear();
    in.seekg(std::streamoff(offset));
    in.read(bytes.data(), std::streamsize(size));
    bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// The names of the global (not weak) functions and objects `library` defines in its
// dynamic symbol table; inline functions and templates, emitted wherever they are used,
// are weak and left out.
std::vector<std::string> strongDefinitions(const std::string& library) {
    std::ifstream in(library, std::ios::binary);
    std::vector<std::string> names;
    Elf64_Ehdr header;
    const std::string head = bytesAt(in, 0, sizeof header);
    if (head.size() != sizeof header) return names;
    std::memcpy(&header, head.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    const std::string table = bytesAt(in, header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    if (table.size() != sections.size() * sizeof(Elf64_Shdr)) return names;
    std::memcpy(sections.data(), table.data(), table.size());
    for (const Elf64_Shdr& symbols : sections) {
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= sections.size()) continue;
        const std::string text = bytesAt(in, sections[symbols.sh_link].sh_offset, sections[symbols.sh_link].sh_size);
        const std::string entries = bytesAt(in, symbols.sh_offset, symbols.sh_size);
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= entries.size(); at += sizeof(Elf64_Sym)) {
            Elf64_Sym s;
            std::memcpy(&s, entries.data() + at, sizeof s);
            const int type = ELF64_ST_TYPE(s.st_info);
            if (s.st_shndx == SHN_UNDEF || ELF64_ST_BIND(s.st_info) != STB_GLOBAL) continue;
            if ((type == STT_FUNC || type == STT_OBJECT) && s.st_name < text.size())
                names.emplace_back(text.c_str() + s.st_name);
        }
    }
    return names;
}

// The class (or namespace) a mangled member, vtable or type-information name belongs to:
// the first name after "_ZN", "_ZNK", "_ZTV", "_ZTI" or "_ZTS"; empty for a free function
// and for the standard library's names.
std::string ownerOf(const std::string& mangled) {
    size_t at = 0;
    for (const char* prefix : {"_ZNK", "_ZN", "_ZTV", "_ZTI", "_ZTS"})
        if (mangled.rfind(prefix, 0) == 0) {
            at = std::strlen(prefix);
            break;
        }
    if (at == 0) return {};
    size_t digits = at;
    while (digits < mangled.size() && std::isdigit(static_cast<unsigned char>(mangled[digits]))) ++digits;
    if (digits == at) return {};
    const std::string owner = mangled.substr(digits, std::stoul(mangled.substr(at, digits - at)));
    return owner.rfind("__", 0) == 0 ? std::string() : owner;
}

// Every owner `library` defines members of, with one of its names.
std::map<std::string, std::string> owners(const std::string& library) {
    std::map<std::string, std::string> found;
    for (const auto& name : strongDefinitions(library))
        if (auto owner = ownerOf(name); !owner.empty()) found.emplace(owner, name);
    return found;
}

}  // namespace

TEST(LibraryLine, TheSymbolReaderFindsTheClassesOfEachLibrary) {
    const auto view = owners(QBP_VIEW_LIBRARY_FILE), draw = owners(QBP_DRAW_LIBRARY_FILE);
    for (const char* name : {"CGContext", "CGImage", "UIFont", "UIImage", "NSString"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(view.count(name));
    }
    EXPECT_TRUE(draw.count("CGBitmapContext"));
}

// A class whose members are split between the two libraries is reached across the line
// without the back-end table: the view library would need the drawing library loaded to
// make or use one of its own objects.
TEST(LibraryLine, EachClassIsDefinedByOneLibrary) {
    const auto view = owners(QBP_VIEW_LIBRARY_FILE), draw = owners(QBP_DRAW_LIBRARY_FILE);
    for (const auto& [owner, name] : draw)
        EXPECT_FALSE(view.count(owner)) << owner << " has members in both libraries; the drawing library defines "
                                        << name << ", the view library " << view.at(owner);
}

// The view library's names take no Cairo, Pango, fontconfig or gdk-pixbuf type: such a
// function can be called only with what the drawing library made.
TEST(LibraryLine, TheViewLibrarysNamesCarryNoTypeOfTheDrawingLibrarysOutsideLibraries) {
    for (const auto& name : strongDefinitions(QBP_VIEW_LIBRARY_FILE)) {
        for (const char* type : {"_cairo", "_Pango", "_Fc", "_GdkPixbuf"})
            EXPECT_EQ(name.find(type), std::string::npos) << name;
    }
}
