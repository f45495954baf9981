// Counting replacements for every form of the global operator new and delete. They live in the
// benchmark executable; the plugin module and libpluginsdk.so resolve their operator new to these
// through the dynamic linker's global lookup, so the counts cover the whole process.
//
// Besides the totals, an allocation whose caller lies inside one chosen address range (the plugin
// module's mapping, see SetAttributedRange) is also counted apart. That shows directly that the
// module's own calls reach these replacements.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchalloc {

namespace {
// These counters have constant initializers, so they are ready even for an operator new that runs
// during another file's static initialization. Relaxed atomic increments lose no count between
// threads, but they give no ordering between one counter and another.
std::atomic<long> allocations{0};
std::atomic<long> deallocations{0};
std::atomic<long> attributed{0};
// The range is half-open: with begin 0x1000 and end 0x2000, a caller at 0x1000 is counted and one
// at 0x2000 is not. Both start at 0, an empty range, so nothing is attributed until a range is
// set.
std::atomic<std::uintptr_t> rangeBegin{0};
std::atomic<std::uintptr_t> rangeEnd{0};

void CountFrom(const void* caller) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto address = reinterpret_cast<std::uintptr_t>(caller);
    if (address >= rangeBegin.load(std::memory_order_relaxed) &&
        address < rangeEnd.load(std::memory_order_relaxed)) {
        attributed.fetch_add(1, std::memory_order_relaxed);
    }
}

// The request is counted once, before the loop, so handler retries add nothing and a request that
// ends in bad_alloc still counts.
void* Allocate(std::size_t size, const void* caller) {
    CountFrom(caller);
    for (;;) {
        // malloc(0) may return null, which would look like exhaustion here, while operator new
        // must return a non-null pointer; hence at least one byte.
        if (void* p = std::malloc(size == 0 ? 1 : size)) {
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        // The handler may free memory, install another handler or throw. If it returns, malloc is
        // tried again, and the loop ends only with a block or an exception.
        handler();
    }
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment, const void* caller) {
    CountFrom(caller);
    const auto align = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, as C11 asks of aligned_alloc: size 100 at
    // alignment 64 gives 163 / 64 * 64 = 128, and size 0 gives 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    for (;;) {
        if (void* p = std::aligned_alloc(align, rounded)) {
            return p;
        }
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

// Passes on the caller it was given, so attribution still sees the original call site. Catching
// everything turns bad_alloc, or whatever a handler throws, into null; an exception leaving this
// noexcept function would terminate the process.
void* AllocateNoThrow(std::size_t size, const void* caller) noexcept {
    try {
        return Allocate(size, caller);
    } catch (...) {
        return nullptr;
    }
}

void* AllocateAlignedNoThrow(std::size_t size, std::align_val_t alignment,
                             const void* caller) noexcept {
    try {
        return AllocateAligned(size, alignment, caller);
    } catch (...) {
        return nullptr;
    }
}

// One release serves every delete form because free accepts blocks from both malloc and
// aligned_alloc. Deleting null is legal and is left out of the count.
void Release(void* p) noexcept {
    if (p != nullptr) {
        deallocations.fetch_add(1, std::memory_order_relaxed);
        std::free(p);
    }
}
}  // namespace

// The totals run from process start and are not reset, so a measurement is the difference of two
// readings: 500 before and 20500 after 20000 calls means one allocation per call.
long Allocations() {
    return allocations.load(std::memory_order_relaxed);
}
long Deallocations() {
    return deallocations.load(std::memory_order_relaxed);
}
long AttributedAllocations() {
    return attributed.load(std::memory_order_relaxed);
}

// Leaves the attributed count as it was, so read that count before and after the measured calls.
void SetAttributedRange(std::uintptr_t begin, std::uintptr_t end) {
    rangeBegin.store(0, std::memory_order_relaxed);
    rangeEnd.store(end, std::memory_order_relaxed);
    rangeBegin.store(begin, std::memory_order_relaxed);
}

void ClearAttributedRange() {
    // Once the end is 0 no address lies below it, so the range is empty whatever begin still
    // holds.
    rangeEnd.store(0, std::memory_order_relaxed);
    rangeBegin.store(0, std::memory_order_relaxed);
}

}  // namespace benchalloc

// The caller's address is taken here, in the replaced function itself, so these must not be
// inlined into one another.
#define BENCH_CALLER __builtin_return_address(0)

[[gnu::noinline]] void* operator new(std::size_t size) {
    return benchalloc::Allocate(size, BENCH_CALLER);
}
// Goes straight to Allocate instead of through operator new, whose return address would then lie
// in this function and not in the code that asked for the array.
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return benchalloc::Allocate(size, BENCH_CALLER);
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return benchalloc::AllocateNoThrow(size, BENCH_CALLER);
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return benchalloc::AllocateNoThrow(size, BENCH_CALLER);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
    return benchalloc::AllocateAligned(size, alignment, BENCH_CALLER);
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment) {
    return benchalloc::AllocateAligned(size, alignment, BENCH_CALLER);
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment,
                                     const std::nothrow_t&) noexcept {
    return benchalloc::AllocateAlignedNoThrow(size, alignment, BENCH_CALLER);
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment,
                                       const std::nothrow_t&) noexcept {
    return benchalloc::AllocateAlignedNoThrow(size, alignment, BENCH_CALLER);
}

void operator delete(void* p) noexcept {
    benchalloc::Release(p);
}
void operator delete[](void* p) noexcept {
    benchalloc::Release(p);
}
// The size is ignored, since free finds the block's extent itself.
void operator delete(void* p, std::size_t) noexcept {
    benchalloc::Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    benchalloc::Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    benchalloc::Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    benchalloc::Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    benchalloc::Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    benchalloc::Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    benchalloc::Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    benchalloc::Release(p);
}
// The nothrow forms run when a constructor throws after a nothrow new, so they must release and
// count like the others.
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    benchalloc::Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    benchalloc::Release(p);
}
