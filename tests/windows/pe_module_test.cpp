// The Windows module as the host first sees it: the names in its PE export table, the DLLs it
// imports (one shared C and C++ runtime), its version resource as Windows reads it, and its
// descriptor through LoadLibraryExW and GetProcAddress.

#include "platform/WindowsApi.h"
// After windows.h, which it needs.
#include <winver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/ModuleExports.h"

namespace {

namespace fs = std::filesystem;

// The folder of this program: hostsim.exe, pluginsdk.dll and the runtime DLLs lie here, the
// module in plugins/ beneath it, as in the host's folder.
fs::path ProgramFolder() {
    std::wstring name(MAX_PATH, L'\0');
    // GetModuleFileNameW cuts a path that does not fit and returns the full buffer size, so only a
    // length below the size proves the whole path was written. Until then the buffer doubles, from
    // 260 characters to 520 and so on, and resize drops the unused tail.
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return fs::path(name).parent_path();
}

fs::path ModuleFile() {
    return ProgramFolder() / "plugins" / "InputCompass.dll";
}

//-----------------------------------------------------------------------------
// A PE image's export and import tables, read from the file
//-----------------------------------------------------------------------------
struct PeTables {
    // A read that fails part way leaves the names gathered so far in the sets, so callers check
    // this field before they trust either set.
    std::string error;  // empty when the file was read
    std::set<std::string> exports;
    std::set<std::string> imports;  // DLL names, lower case
};

// Copies a T from any byte offset, and leaves *out untouched when it does not fit. Testing offset
// first keeps the subtraction from wrapping: in a 100-byte image a 4-byte read at 98 has 2 bytes
// left and fails, and an offset of SIZE_MAX fails at once. The callers below rely on that for
// addresses no section holds.
template <typename T>
bool ReadAt(const std::vector<char>& image, std::size_t offset, T* out) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    // memcpy, not a pointer cast, because the offset may not be aligned for T.
    std::memcpy(out, image.data() + offset, sizeof(T));
    return true;
}

// Windows ignores case in DLL names and an import table keeps whatever spelling the linker wrote,
// so KERNEL32.dll becomes kernel32.dll before it is compared.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Works on the bytes on disk and does not load the image, so each address found in the headers has
// to go through the section table first. A file that cannot be opened gives an empty image and
// ends at the MZ check.
PeTables ReadPeTables(const fs::path& path) {
    PeTables tables;
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(image, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) {
        tables.error = "not a PE file (no MZ header)";
        return tables;
    }
    IMAGE_NT_HEADERS64 nt{};
    // e_lfanew is signed; a negative value turns into a huge offset, which ReadAt rejects.
    const auto ntOffset = static_cast<std::size_t>(dos.e_lfanew);
    // The magic must be checked before the data directories are used, since a 32-bit optional
    // header places them at other offsets.
    if (!ReadAt(image, ntOffset, &nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        tables.error = "not a 64-bit PE image";
        return tables;
    }
    // The section table follows the optional header, whose size the file itself states. With the
    // NT headers at 128 and an optional header of 240 bytes it starts at 128 + 24 + 240 = 392, the
    // 24 being the signature and the file header.
    const std::size_t sectionsOffset = ntOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                       nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!ReadAt(image, sectionsOffset + i * sizeof(IMAGE_SECTION_HEADER), &sections[i])) {
            tables.error = "section table cut short";
            return tables;
        }
    }
    // A relative virtual address as an offset into the file (SIZE_MAX when no section holds it).
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        // A section at address 0x3000 whose data starts at file offset 0x1800 turns 0x3010 into
        // 0x1810.
        for (const IMAGE_SECTION_HEADER& section : sections) {
            const std::uint32_t size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size) {
                return rva - section.VirtualAddress + section.PointerToRawData;
            }
        }
        return SIZE_MAX;
    };
    const auto stringAt = [&](std::uint32_t rva) -> std::string {
        const std::size_t at = offsetOf(rva);
        // Also catches the SIZE_MAX of an address outside the sections. The text is then empty,
        // and strnlen below stops at the end of the image if no terminator comes first.
        if (at >= image.size()) {
            return std::string();
        }
        const char* begin = image.data() + at;
        return std::string(begin, strnlen(begin, image.size() - at));
    };

    const IMAGE_DATA_DIRECTORY& exportDir =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An address of zero means the image has no such table; the set stays empty and that is not an
    // error.
    if (exportDir.VirtualAddress != 0) {
        IMAGE_EXPORT_DIRECTORY directory{};
        if (!ReadAt(image, offsetOf(exportDir.VirtualAddress), &directory)) {
            tables.error = "export directory outside the file";
            return tables;
        }
        // Walks the name table, an array of 4-byte addresses that each lead to a string. Functions
        // exported by ordinal alone have no entry here.
        for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
            std::uint32_t nameRva = 0;
            // If no section holds the table, the read for i = 0 already fails, so adding i * 4
            // never wraps SIZE_MAX round to a valid offset.
            if (!ReadAt(image, offsetOf(directory.AddressOfNames) + i * 4, &nameRva)) {
                tables.error = "export name table outside the file";
                return tables;
            }
            tables.exports.insert(stringAt(nameRva));
        }
    }
    const IMAGE_DATA_DIRECTORY& importDir =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (importDir.VirtualAddress != 0) {
        const std::size_t first = offsetOf(importDir.VirtualAddress);
        // The directory carries no count that is used here: a descriptor with a zero Name ends the
        // list, and ReadAt ends it with an error if the file runs out first.
        for (std::size_t i = 0;; ++i) {
            IMAGE_IMPORT_DESCRIPTOR descriptor{};
            if (!ReadAt(image, first + i * sizeof(descriptor), &descriptor)) {
                tables.error = "import directory outside the file";
                return tables;
            }
            if (descriptor.Name == 0) {
                break;
            }
            tables.imports.insert(Lower(stringAt(descriptor.Name)));
        }
    }
    return tables;
}

//-----------------------------------------------------------------------------
// Exports
//-----------------------------------------------------------------------------
TEST(PeModule, ExportsOnlyEntryPointsAndPluginBase) {
    // On Windows the exported class carries its type information too.
    std::set<std::string> expected = testsupport::EntryPointsAndPluginBase();
    // The Itanium mangling of typeinfo for BakkesMod::Plugin::BakkesModPlugin: _ZTI marks type
    // information and 9, 6 and 15 are the lengths of the name parts.
    expected.insert("_ZTIN9BakkesMod6Plugin15BakkesModPluginE");
    const PeTables tables = ReadPeTables(ModuleFile());
    // Stops the test here, because comparing half-read tables would only report misleading names.
    ASSERT_EQ(tables.error, "") << ModuleFile().string();
    std::vector<std::string> imgui;
    // Such names would also turn up in extra below; collecting them apart gives them a message of
    // their own.
    for (const std::string& name : tables.exports) {
        if (name.find("ImGui") != std::string::npos || name.find("ImDraw") != std::string::npos ||
            name.find("ImFont") != std::string::npos) {
            imgui.push_back(name);
        }
    }
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty vector. The two checks below rely on the same.
    EXPECT_TRUE(imgui.empty()) << "InputCompass.dll exports " << imgui.size()
                               << " Dear ImGui names, the first " << imgui.front();
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // set_difference needs sorted ranges, which std::set provides. With a and b expected and b and
    // c exported, missing gets a and extra gets c.
    std::set_difference(expected.begin(), expected.end(), tables.exports.begin(),
                        tables.exports.end(), std::back_inserter(missing));
    std::set_difference(tables.exports.begin(), tables.exports.end(), expected.begin(),
                        expected.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "InputCompass.dll does not export " << missing.size()
                                 << " names, the first " << missing.front();
    EXPECT_TRUE(extra.empty()) << "InputCompass.dll exports " << extra.size()
                               << " names it should not, the first " << extra.front();
}

// pluginsdk.dll exports every SDK call the plugin makes under the SDK's name, and the module
// finds each there.
TEST(PeModule, TheSdkLibraryExportsEveryCallThePluginMakes) {
    const PeTables tables = ReadPeTables(ProgramFolder() / "pluginsdk.dll");
    ASSERT_EQ(tables.error, "");
    // Checks one direction only: the library may export more than the plugin calls. EXPECT lets
    // one run report every absent name.
    for (const std::string& call : testsupport::SdkCalls()) {
        EXPECT_EQ(tables.exports.count(call), 1u) << "pluginsdk.dll does not export " << call;
    }
}

//-----------------------------------------------------------------------------
// One shared runtime
//-----------------------------------------------------------------------------
// Every Windows file of the build takes its C runtime from msvcrt.dll and its C++ runtime from
// the DLLs beside the programs, as /MD gives on the real host: the two Dear ImGui copies allocate
// and free blocks of one context, so no module may carry a runtime of its own.
TEST(PeModule, EveryFileSharesOneRuntime) {
    struct Row {
        fs::path file;
        std::set<std::string> mustImport;
    };
    // Spelled in lower case, because ReadPeTables lowers the import names before storing them.
    const std::set<std::string> runtime = {"msvcrt.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll"};
    std::set<std::string> moduleImports = runtime;
    moduleImports.insert("pluginsdk.dll");
    std::vector<Row> rows = {
        {ModuleFile(), moduleImports},
        {ProgramFolder() / "pluginsdk.dll", runtime},
    };
    // The host program is checked only where it was built; without it the other two files are
    // still tested.
    if (fs::exists(ProgramFolder() / "hostsim.exe")) {
        std::set<std::string> host = runtime;
        host.insert("pluginsdk.dll");
        rows.push_back({ProgramFolder() / "hostsim.exe", host});
    }
    for (const Row& row : rows) {
        // Names the file in any failure of this pass, including the ASSERT below, which has no
        // message of its own.
        SCOPED_TRACE(row.file.string());
        const PeTables tables = ReadPeTables(row.file);
        ASSERT_EQ(tables.error, "");
        for (const std::string& dll : row.mustImport) {
            EXPECT_EQ(tables.imports.count(dll), 1u)
                << row.file.filename().string() << " does not import " << dll
                << (runtime.count(dll) != 0 ? ": it carries a static copy of the runtime" : "");
        }
        // The prefixes are matched against lowered names. "msvcr1" catches names such as
        // msvcr120.dll but not the wanted msvcrt.dll, which has a t in that place.
        for (const std::string& dll : tables.imports) {
            EXPECT_FALSE(dll.starts_with("ucrtbase") || dll.starts_with("api-ms-win-crt") ||
                         dll.starts_with("msvcr1") || dll.starts_with("vcruntime"))
                << row.file.filename().string() << " imports a second C runtime, " << dll;
        }
    }
    // And the runtime DLLs the files import are beside the programs.
    for (const char* dll : {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"}) {
        // libwinpthread-1.dll is looked for on disk only; no row above demands it as an import.
        EXPECT_TRUE(fs::is_regular_file(ProgramFolder() / dll))
            << dll << " is not beside the programs in " << ProgramFolder().string();
    }
}

//-----------------------------------------------------------------------------
// The version resource, as Windows reads it from the DLL
//-----------------------------------------------------------------------------
std::string Narrow(const wchar_t* text) {
    // Makes wide text printable and comparable with plain literals. Anything outside ASCII becomes
    // a question mark, which none of the expected values contains, so such text cannot pass as a
    // match.
    std::string out;
    for (; *text != L'\0'; ++text) {
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

TEST(PeModule, VersionResource) {
    const std::wstring file = ModuleFile().wstring();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "InputCompass.dll has no version resource (error " << ::GetLastError()
                        << ")";
    // VerQueryValueW hands out pointers into this block, so it must outlive fixed, translations
    // and every value read below, and none of them is freed on its own.
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(file.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The single backslash asks for the root block, the fixed binary version data. The strings
    // further down are stored separately and could disagree with it, so both are checked.
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto dotted = [](DWORD ms, DWORD ls) {
        // Each DWORD holds two 16-bit parts, the high one first: 0x00010000 and 0x00000046 give
        // 1.0.0.70.
        return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
               std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
    };
    EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), "1.0.0.70")
        << "the fixed FILEVERSION";
    EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), "1.0.0.70")
        << "the fixed PRODUCTVERSION";
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL)) << "the file type";

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&translations), &length));
    ASSERT_GE(length, sizeof(Translation)) << "no translation in the version resource";
    wchar_t prefix[64];
    // String values are filed under language and code page as eight hex digits, so the path is
    // built from the first translation in the resource. Language 0x0409 with code page 0x04b0
    // gives \StringFileInfo\040904b0\, 25 characters, well within the 64.
    std::swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", translations[0].language,
                  translations[0].codePage);
    const struct {
        const wchar_t* name;
        const char* value;
    } strings[] = {
        {L"FileVersion", "1.0.0.70"},
        {L"ProductVersion", "1.0.0.70"},
        {L"InternalName", "InputCompass.dll"},
        {L"OriginalFilename", "InputCompass.dll"},
    };
    for (const auto& row : strings) {
        const std::wstring query = std::wstring(prefix) + row.name;
        wchar_t* value = nullptr;
        const bool found = ::VerQueryValueW(block.data(), query.c_str(),
                                            reinterpret_cast<void**>(&value), &length) != 0;
        EXPECT_TRUE(found) << "the version resource has no " << Narrow(row.name);
        // value stays null when the query fails, and Narrow would read through it.
        if (found) {
            EXPECT_EQ(Narrow(value), row.value) << "the version resource's " << Narrow(row.name);
        }
    }
}

//-----------------------------------------------------------------------------
// Loaded by the Windows loader
//-----------------------------------------------------------------------------
TEST(PeModule, LoadsAndShowsItsDescriptor) {
    const std::wstring file = ModuleFile().wstring();
    // The first flag searches the module's own folder and needs a full path, which ModuleFile
    // gives. The second adds the program's folder, where pluginsdk.dll and the runtime DLLs lie.
    HMODULE module = ::LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    ASSERT_NE(module, nullptr) << "LoadLibraryExW refused InputCompass.dll (error "
                               << ::GetLastError() << ")";
    // GetProcAddress finds exported data as well as functions; this one is read as raw bytes, so
    // the test checks the layout itself and not a struct declaration.
    const auto* bytes = reinterpret_cast<const unsigned char*>(::GetProcAddress(module, "exports"));
    const auto getPlugin = reinterpret_cast<void*>(::GetProcAddress(module, "getPlugin"));
    const auto deleteMe = reinterpret_cast<void*>(::GetProcAddress(module, "deleteMe"));
    ASSERT_NE(bytes, nullptr) << "no exports";
    ASSERT_NE(getPlugin, nullptr) << "no getPlugin";
    ASSERT_NE(deleteMe, nullptr) << "no deleteMe";
    // Reads one 8-byte slot at a byte offset. A full-width compare also covers the padding:
    // word(0) equals 95 only if the upper four bytes are zero.
    const auto word = [&](std::size_t offset) {
        std::uint64_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof(value));
        return value;
    };
    EXPECT_EQ(word(0), 95u) << "apiBuildVersion: 95, then zero padding";
    // This slot and the one at 32 hold pointers to text inside the loaded module, so the value is
    // turned back into a pointer before the compare.
    EXPECT_STREQ(reinterpret_cast<const char*>(word(16)), "InputCompass") << "className";
    EXPECT_STREQ(reinterpret_cast<const char*>(word(32)), "1.1") << "pluginVersion";
    EXPECT_EQ(word(40), 1u) << "pluginType: 1 low, 0 high";
    // The loader has fixed up the addresses by now, so the descriptor's function pointers can be
    // compared directly with what GetProcAddress returned.
    EXPECT_EQ(word(48), reinterpret_cast<std::uint64_t>(getPlugin)) << "initializeFunc";
    EXPECT_EQ(word(56), reinterpret_cast<std::uint64_t>(deleteMe)) << "delFunc";
    // Comes last because bytes and the strings it leads to are part of the module's memory.
    EXPECT_TRUE(::FreeLibrary(module));
}

}  // namespace
