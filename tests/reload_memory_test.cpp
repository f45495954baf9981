// Load and unload cycles keep nothing: a trace's `reload`, played as `hostsim render` plays it,
// leaves the heap in use after many cycles where it was after the first few. Counted in the bytes
// the C library's allocator hands out (mallinfo2), not timed: bench/ measures the growth per cycle
// over many more cycles, in the whole program too.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>

#include "host/Host.h"
#include "support/TestSupport.h"
#include "trace/TraceRunner.h"

namespace {

// The sanitizers' allocators hold freed memory back and count it apart; under AddressSanitizer,
// LeakSanitizer checks the load cycles instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif

// Bytes allocated and not yet freed, in the main arena and in blocks of their own (the large
// pictures). A game thread's allocations go to an arena of its own and are not counted; loading
// and unloading run on this thread.
std::size_t HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// "frames 1", then `first` cycles, a snapshot named `first`, `more` cycles and a snapshot named
// `first + more`; each cycle unloads the module, loads it again, opens the overlay and draws it.
std::string ReloadTrace(int first, int more) {
    std::string text = "console togglemenu InputCompass\nframes 1\n";
    for (int cycle = 1; cycle <= first + more; ++cycle) {
        text += "reload\nconsole togglemenu InputCompass\nframes 1\n";
        if (cycle == first || cycle == first + more) {
            text += "snapshot " + std::to_string(cycle) + "\n";
        }
    }
    return text;
}

TEST(ReloadMemory, CyclesKeepNothingOnTheHeap) {
    if (kSanitizerAllocator) {
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and counts apart";
    }
    constexpr int kWarmUp = 20;
    constexpr int kCycles = 200;
    // Eight bytes a cycle. Anything kept per load is a heap block of 32 bytes and up, so it shows
    // four times over; what stays under the bound is the allocator's and the loader's own
    // bookkeeping, a few hundred bytes once, not per cycle (80 to 208 bytes over 200 cycles, and
    // as much over 2,000, depending on the length of the build's path).
    constexpr std::size_t kBound = 8 * kCycles;
    struct Case {
        const char* name;
        bool threads;
    };
    const Case cases[] = {
        {"single-threaded", false},
        {"with a game thread", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostsim::SimGame::Get().ResetGame();
        hostsim::SimGame::Get().Runtime().SetDataFolder(TEST_DATA_DIR);
        hostsim::Host host(testsupport::Parts());
        host.SetSettingsShown(true);
        std::map<std::string, std::size_t> heap;
        hostsim::TraceRunHooks hooks;
        hooks.snapshot = [&](const std::string& name) -> hostsim::Result<hostsim::Done> {
            heap[name] = HeapInUse();
            return hostsim::Done{};
        };
        hostsim::TraceRunner runner(host, {testsupport::ModulePath(), c.threads, 1000.0}, hooks);
        const auto run =
            runner.Run(testsupport::TraceOf(ReloadTrace(kWarmUp, kCycles), "reload.trace"));
        ASSERT_TRUE(run) << run.Why().message;
        ASSERT_EQ(host.Modules().size(), 1u);
        EXPECT_TRUE(host.Log().empty()) << host.Log().front();
        const std::size_t before = heap[std::to_string(kWarmUp)];
        const std::size_t after = heap[std::to_string(kWarmUp + kCycles)];
        ASSERT_NE(before, 0u);
        std::printf("%s: heap in use %zu bytes after %d cycles, %zu after %d\n", c.name, before,
                    kWarmUp, after, kWarmUp + kCycles);
        EXPECT_LT(after, before + kBound)
            << "the heap in use grew by " << static_cast<long>(after - before) << " bytes over "
            << kCycles << " load and unload cycles: something is kept per load";
        host.UnloadAll();
    }
    hostsim::SimGame::Get().ResetGame();
}

}  // namespace
