// The module as the host first sees it: its descriptor, its entry points, its symbol table.

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "support/ModuleExports.h"
#include "support/TestSupport.h"

namespace {

// Checks the built plugin module from two sides. Loaded through dlopen, its descriptor is read as
// raw 64-bit words and its entry points are called; read as a plain ELF file, its dynamic symbol
// table is compared with the expected exports and imports. ModuleHandle owns one load of the
// module, so pointers obtained through it stay usable only while it lives. The tests depend on a
// 64-bit little-endian layout.
struct ModuleHandle {
    // RTLD_NOW resolves every function at load, so an unresolved one fails here and not at its
    // first call. A failed load leaves handle null, and each test asserts on that before using it.
    explicit ModuleHandle(const std::string& path)
        : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~ModuleHandle() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    // T is the pointed-to type, either data or a function signature, and an unknown name gives
    // null. Check handle first: on Linux a null handle means RTLD_DEFAULT, which searches the
    // global scope instead of failing.
    template <typename T>
    T* Symbol(const char* name) const {
        return reinterpret_cast<T*>(dlsym(handle, name));
    }
    void* handle;
};

std::uint64_t Word(const unsigned char* bytes, std::size_t offset) {
    // Copying avoids alignment and aliasing trouble. Eight bytes are always read, so offset + 8
    // must lie within the object.
    std::uint64_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

TEST(Descriptor, LaidOutByteForByte) {
    ModuleHandle module(testsupport::ModulePath());
    ASSERT_NE(module.handle, nullptr) << dlerror();
    const auto* bytes = module.Symbol<const unsigned char>("exports");
    ASSERT_NE(bytes, nullptr);

    EXPECT_EQ(Word(bytes, 0), 95u) << "apiBuildVersion: 95, then zero padding";
    const auto* fileName = reinterpret_cast<const char*>(Word(bytes, 8));
    ASSERT_NE(fileName, nullptr);
    EXPECT_NE(std::string(fileName).find("InputCompass"), std::string::npos) << fileName;
    const auto* className = reinterpret_cast<const char*>(Word(bytes, 16));
    const auto* pluginName = reinterpret_cast<const char*>(Word(bytes, 24));
    EXPECT_STREQ(className, "InputCompass");
    // Compares the addresses, not the text: two equal strings stored separately would fail.
    EXPECT_EQ(className, pluginName) << "className and pluginName share one constant";
    EXPECT_STREQ(reinterpret_cast<const char*>(Word(bytes, 32)), "1.1");
    // Two 32-bit halves are checked in one read: a high half of 1 would give 4294967297 instead of
    // 1.
    EXPECT_EQ(Word(bytes, 40), 1u) << "pluginType: 1 low, 0 high";
    EXPECT_EQ(Word(bytes, 48), reinterpret_cast<std::uint64_t>(module.Symbol<void>("getPlugin")));
    EXPECT_EQ(Word(bytes, 56), reinterpret_cast<std::uint64_t>(module.Symbol<void>("deleteMe")));
}

// The defined (or, with `defined` false, the undefined) global symbols of a file's dynamic symbol
// table, read from the ELF file itself.
std::set<std::string> DynamicSymbols(const std::string& path, bool defined) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // An unreadable or truncated file yields an empty set, which is why callers assert that the
    // exports are not empty before relying on them.
    if (image.size() < sizeof(Elf64_Ehdr)) {
        return names;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) {
            continue;
        }
        // For a dynamic symbol section, sh_link is the index of its string table, and each st_name
        // is an offset into that table.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols =
            reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is reserved and names nothing.
        for (std::size_t s = 1; s < count; ++s) {
            const bool global = ELF64_ST_BIND(symbols[s].st_info) != STB_LOCAL;
            // An undefined symbol makes the inner test false, so it is kept only when `defined` is
            // false. Weak symbols count as global here, and names stay mangled.
            if (global && (symbols[s].st_shndx != SHN_UNDEF) == defined) {
                names.insert(strings + symbols[s].st_name);
            }
        }
    }
    return names;
}

TEST(Descriptor, ExportsOnlyEntryPointsAndPluginBase) {
    const std::set<std::string> expected = testsupport::EntryPointsAndPluginBase();
    std::set<std::string> exported = DynamicSymbols(testsupport::ModulePath(), true);
    ASSERT_FALSE(exported.empty());
    // Sanitizer builds add their own runtime hooks; they are not the module's.
    std::erase_if(exported, [](const std::string& name) {
        return name.starts_with("__asan") || name.starts_with("__ubsan") ||
               name.starts_with("__tsan") || name.starts_with("__sanitizer") ||
               name.starts_with("__lsan");
    });
    // Set equality fails on a missing export as well as on an extra one.
    EXPECT_EQ(exported, expected);
}

// What the module takes from the SDK's library is exactly the SDK calls the plugin makes, and the
// stand-in library exports each under the SDK's name (a module built against the SDK's own headers
// links against it).
TEST(Descriptor, ImportsTheSdkCallsThatTheLibraryExports) {
    std::set<std::string> wrappers;
    for (const std::string& name : DynamicSymbols(testsupport::ModulePath(), false)) {
        // Picks the SDK's calls out of the other imports, such as those from the C and C++
        // runtimes.
        if (name.find("Wrapper") != std::string::npos) {
            wrappers.insert(name);
        }
    }
    EXPECT_EQ(wrappers, testsupport::SdkCalls());
    const std::string library = PLUGINSDK_LIBRARY;
    const std::set<std::string> exported = DynamicSymbols(library, true);
    ASSERT_FALSE(exported.empty()) << library;
    for (const std::string& call : testsupport::SdkCalls()) {
        EXPECT_EQ(exported.count(call), 1u) << library << " does not export " << call;
    }
}

TEST(Descriptor, GetPluginAndDeleteMe) {
    ModuleHandle module(testsupport::ModulePath());
    ASSERT_NE(module.handle, nullptr) << dlerror();
    // The entry point returns a reference, which the ABI passes back as an address, so it is taken
    // as an integer and cast below.
    auto* getPlugin = module.Symbol<std::uintptr_t()>("getPlugin");
    auto* deleteMe = module.Symbol<void()>("deleteMe");
    ASSERT_NE(getPlugin, nullptr);
    ASSERT_NE(deleteMe, nullptr);

    // Nothing to drop yet.
    deleteMe();

    using Share = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;
    const std::uintptr_t first = getPlugin();
    // An alias of the module's own shared_ptr, not a copy: it adds no share, and it shows what
    // deleteMe and getPlugin do to that pointer later.
    const Share& reference = *reinterpret_cast<const Share*>(first);
    ASSERT_TRUE(reference);
    // Hold a share of the first object, as the host does: a second object could not reuse its
    // address then.
    const Share held = reference;
    const std::uintptr_t second = getPlugin();
    EXPECT_EQ(first, second) << "the address of the one module-wide reference";
    EXPECT_EQ(reference.get(), held.get()) << "a second getPlugin made a new object";
    EXPECT_EQ(held.use_count(), 2) << "one object, held by the module and by us";

    // Change every setting, then drop the object and make a fresh one.
    auto& changed = static_cast<InputCompass&>(*reference);
    const struct {
        const char* name;
        float InputCompass::*field;
        float defaultValue;
    } settings[] = {
        {"overlayX", &InputCompass::overlayX, 50.0f},
        {"overlayY", &InputCompass::overlayY, 50.0f},
        {"arrowX", &InputCompass::arrowX, 149.0f},
        {"arrowY", &InputCompass::arrowY, 253.0f},
        {"arrowWidth", &InputCompass::arrowWidth, 25.0f},
        {"arrowHeight", &InputCompass::arrowHeight, 100.0f},
    };
    for (const auto& setting : settings) {
        // 999 differs from every default in the table, so a setting that survived the reload would
        // show.
        changed.*setting.field = 999.0f;
    }
    changed.freezeWithoutFlip = true;
    deleteMe();
    EXPECT_FALSE(reference);
    // With the reference already empty, a repeated call must be harmless.
    deleteMe();

    getPlugin();
    ASSERT_TRUE(reference);
    // The comparison means something only because `held` still keeps the old object alive, so its
    // address cannot be reused.
    EXPECT_NE(reference.get(), held.get()) << "deleteMe then getPlugin gives a fresh object";
    const auto& fresh = static_cast<const InputCompass&>(*reference);
    for (const auto& setting : settings) {
        EXPECT_EQ(fresh.*setting.field, setting.defaultValue)
            << setting.name << " is back at its default after reload";
    }
    EXPECT_FALSE(fresh.freezeWithoutFlip) << "freezeWithoutFlip is back off after reload";
    // Drops the module's share before the handle closes. `held` is declared after `module`, so it
    // too is released while the module's code is still loaded.
    deleteMe();
}

}  // namespace
