// A module's symbols stay its own: two copies of one module, loaded one after the other, each
// bind their code to their own definitions, as two DLLs do, and not to those of the copy loaded
// first.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Platform.h"
#include "support/Succeeded.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace platform = hostsim::platform;

struct ScopeModule {
    platform::ModuleHandle handle = nullptr;
    void (*set)(int) = nullptr;
    int (*get)() = nullptr;
};

TEST(ModuleSymbols, EachOfTwoCopiesBindsToItsOwnDefinitions) {
    testsupport::TestDir dir("module-symbols");
    ScopeModule copies[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path path = dir / ("Copy" + std::to_string(i) + ".so");
        fs::copy_file(testsupport::FixturePath("SymbolScopeModule"), path);
        auto opened = platform::OpenModule(path);
        ASSERT_TRUE(testsupport::Succeeded(opened));
        copies[i].handle = opened.Value();
        copies[i].set = reinterpret_cast<void (*)(int)>(
            platform::ModuleSymbol(copies[i].handle, "hostsim_fixture_scope_set"));
        copies[i].get = reinterpret_cast<int (*)()>(
            platform::ModuleSymbol(copies[i].handle, "hostsim_fixture_scope_get"));
        ASSERT_TRUE(copies[i].set != nullptr && copies[i].get != nullptr);
    }
    copies[0].set(1);
    copies[1].set(2);
    EXPECT_EQ(copies[0].get(), 1) << "the copy loaded later wrote the first copy's variable";
    EXPECT_EQ(copies[1].get(), 2) << "the copy loaded later reads the first copy's variable";
    for (ScopeModule& copy : copies) {
        platform::CloseModule(copy.handle);
    }
}

}  // namespace
