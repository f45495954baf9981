// The plugin base class's members that the module exports: its implicit constructors,
// assignments and destructor, its two hooks and its virtual table. The SDK declares none of the
// special members and defines the hooks inline, and a compiler emits such members only where they
// are used and not inlined. This file uses each one, in both its complete-object and base-object
// forms, and is compiled without optimisation (see the build), so the module holds them all: the
// version script (Linux) or the module-definition file (MinGW-w64) then exports them. MSVC
// exports them from the class's export mark alone.

#include <new>
#include <utility>

#include "bakkesmod/plugin/bakkesmodplugin.h"

namespace inputcompass {

using BakkesMod::Plugin::BakkesModPlugin;

namespace {
// Uses the base class as a base: the base-object forms of its constructors and destructor.
struct AsBase final : BakkesModPlugin {};

// Makes a T from `args` in `storage` and destroys it again. Made in place rather than as a local:
// a local made by a constexpr constructor may be folded into a constant, and the constructor then
// never emitted.
template <typename T, typename... Args>
void MakeAndDestroy(Args&&... args) {
    alignas(T) unsigned char storage[sizeof(T)];
    T* made = new (storage) T(std::forward<Args>(args)...);
    made->~T();
}
}  // namespace

// Never called: it exists only to be compiled.
void UseEachBaseClassMember(BakkesModPlugin& from);

void UseEachBaseClassMember(BakkesModPlugin& from) {
    MakeAndDestroy<BakkesModPlugin>();
    MakeAndDestroy<BakkesModPlugin>(from);
    MakeAndDestroy<BakkesModPlugin>(BakkesModPlugin(from));
    AsBase base;
    MakeAndDestroy<AsBase>();
    MakeAndDestroy<AsBase>(base);
    MakeAndDestroy<AsBase>(AsBase(base));
    BakkesModPlugin assigned(from);
    assigned = from;
    assigned = BakkesModPlugin(from);
    assigned.onLoad();
    assigned.onUnload();
}

}  // namespace inputcompass
