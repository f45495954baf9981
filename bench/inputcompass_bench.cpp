// Benchmarks of the InputCompass module as the stand-in host drives it:
//
//   Frame_*     a host frame (Host::DrawFrame) with the overlay open, the overlay's floor (its
//               Dear ImGui calls alone, OverlayFloor.h) drawn against the host's own copy of Dear
//               ImGui (inline) and from a module with a copy of its own (the second-copy floor,
//               built like the plugin), and a frame with the window closed; Frame_Paired times the
//               four in alternating batches for robust ratios
//   Tick_*      the viewport tick with the plugin hooked, against the SDK calls OnTick makes
//               done inline (plus the host's by-value copy of the event name) or from a hook;
//               Tick_Paired times the plugin's hook and the benchmark's in alternating batches
//   Allocations heap allocations per tick and per overlay frame in steady state, and a check that
//               the module's own operator new calls are counted at all
//   ModuleLoadUnload  ModuleLoader::Load + Unload, one cycle per iteration
//   ReloadMemory the heap in use and the resident set over 10,000 `reload`s of a trace, played
//               as `hostsim render --no-pixels` plays it: what a load and unload cycle keeps
//
// scripts/run-bench runs these and prints the summary table.
//
// `inputcompass_bench --counted_runs=N` runs no benchmark: it draws N frames of each of the three
// overlays and fires N ticks of the plugin and of the hooked baseline, each kind in a function of
// its own (Counted*), for scripts/bench-instructions to count their instructions under callgrind.

// [SECTION] Module mapping
// [SECTION] A host with the plugin module loaded
// [SECTION] The overlay's floor inline, in the host's own context
// [SECTION] The overlay's floor in a module of its own (the second-copy floor)
// [SECTION] The SDK calls OnTick makes, without the plugin
// [SECTION] Frames
// [SECTION] Ticks
// [SECTION] Allocations
// [SECTION] Loading
// [SECTION] Memory over load cycles
// [SECTION] Counted runs, for instruction counts

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <imgui.h>
#include <link.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "OverlayFloor.h"
#include "SecondCopyFloor.h"
#include "bakkesmod/wrappers/GameObject/CarWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "host/Host.h"
#include "host/ImGuiContextScope.h"
#include "host/ModuleLoader.h"
#include "pluginsdk/SimGame.h"
#include "trace/Trace.h"
#include "trace/TraceRunner.h"

namespace benchalloc {
long Allocations();
long Deallocations();
long AttributedAllocations();
void SetAttributedRange(std::uintptr_t begin, std::uintptr_t end);
void ClearAttributedRange();
}  // namespace benchalloc

namespace {

using hostsim::Host;
using hostsim::ImGuiContextScope;
using hostsim::LoadedModule;
using hostsim::SimGame;

constexpr const char* kModulePath = HOSTSIM_DEFAULT_MODULE;
constexpr const char* kFloorModulePath = SECOND_COPY_FLOOR_MODULE;
constexpr const char* kDataDir = HOSTSIM_SOURCE_DIR "/data";
constexpr const char* kPluginFolder = "InputCompass";
constexpr const char* kHitboxFile = "OctaneHitbox.png";
constexpr const char* kArrowFile = "red-up-arrow.png";

// A stick pushed up and to the right: no axis snapping, so the plugin never writes back.
constexpr float kStickVertical = -0.6f;
constexpr float kStickHorizontal = 0.4f;

// Frames and ticks run before anything is measured, so that Dear ImGui's buffers and the
// windows exist already.
constexpr int kWarmup = 200;
// Ticks and frames whose allocations are counted.
constexpr long kCounted = 20000;

void QuietWarnings() {
    // Bound for the whole run, beneath the sinks each benchmark's host binds.
    static const std::uint64_t quiet =
        SimGame::Get().Runtime().BindSinks(nullptr, [](const std::string& /*message*/) {});
    static_cast<void>(quiet);
}

// Counts the plugin's GetInput calls while it lives: an SDK observer (pluginsdk/SdkObserver.h), for
// the benchmarks that show the input was taken on every tick. Without one the SDK counts nothing,
// as in the counted runs.
class InputCount final : public hostsim::SdkObserver {
public:
    InputCount() { SimGame::Get().SetObserver(this); }
    ~InputCount() override { SimGame::Get().SetObserver(nullptr); }
    InputCount(const InputCount&) = delete;
    InputCount& operator=(const InputCount&) = delete;
    long Calls() const { return calls_.load(std::memory_order_relaxed); }

    void Called(hostsim::SdkCall call) override {
        if (call == hostsim::SdkCall::GetInput) {
            calls_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void PictureLoaded(const hostsim::PictureLoad& /*load*/) override {}
    void Released(const std::string& /*what*/) override {}
    void GameReset() override {}

private:
    std::atomic<long> calls_{0};
};

void FreshGame() {
    SimGame& game = SimGame::Get();
    game.ResetGame();
    game.Runtime().SetDataFolder(kDataDir);
    game.State().Apply(hostsim::SetStick{kStickVertical, kStickHorizontal});
}

// A host on a fresh game, with neither the status line nor the settings page: its frames draw the
// overlay alone.
std::unique_ptr<Host> FrameHost() {
    FreshGame();
    auto host = std::make_unique<Host>(SimGame::Get().Parts());
    host->SetStatusShown(false);
    host->SetSettingsShown(false);
    QuietWarnings();
    return host;
}

// The overlay's pictures for the floors (OverlayFloor.h), loaded from the same files through the
// same SDK as the plugin's onLoad: the same kind of texture and the same sizes (0 x 0 with a
// one-pixel texture when a picture is missing); the stick as FreshGame sets it.
class FloorPictures {
public:
    FloorPictures() {
        const std::filesystem::path folder = std::filesystem::path(kDataDir) / kPluginFolder;
        hitbox_ = std::make_unique<ImageWrapper>(folder / kHitboxFile, true, true);
        arrow_ = std::make_unique<ImageWrapper>(folder / kArrowFile, true, true);
        const Vector2F size = hitbox_->GetSizeF();
        picture_ = OverlayFloorPicture{
            hitbox_->GetImGuiTex(), size.X,           size.Y, arrow_->GetImGuiTex(),
            kStickVertical,         kStickHorizontal, true};
    }
    FloorPictures(const FloorPictures&) = delete;
    FloorPictures& operator=(const FloorPictures&) = delete;

    OverlayFloorPicture* Picture() { return &picture_; }

private:
    std::unique_ptr<ImageWrapper> hitbox_;
    std::unique_ptr<ImageWrapper> arrow_;
    OverlayFloorPicture picture_{};
};

//------------------------------------------------------------------------------
// [SECTION] Module mapping
//------------------------------------------------------------------------------

struct AddressRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The address range of every loadable segment of the object behind a dlopen handle.
AddressRange MappingOf(void* handle) {
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return {};
    }
    struct Search {
        const link_map* map;
        AddressRange range;
    } search{map, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t /*size*/, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->map->l_addr || info->dlpi_name == nullptr ||
                std::strcmp(info->dlpi_name, s->map->l_name) != 0) {
                return 0;
            }
            std::uintptr_t begin = UINTPTR_MAX;
            std::uintptr_t end = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) {
                    continue;
                }
                const std::uintptr_t first = info->dlpi_addr + segment.p_vaddr;
                begin = std::min(begin, first);
                end = std::max(end, static_cast<std::uintptr_t>(first + segment.p_memsz));
            }
            if (end != 0) {
                s->range = AddressRange{begin, end};
            }
            return 1;
        },
        &search);
    return search.range;
}

// Whether the dynamic linker still has the module mapped.
bool ModuleMapped() {
    void* handle = dlopen(kModulePath, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

//------------------------------------------------------------------------------
// [SECTION] A host with the plugin module loaded
//------------------------------------------------------------------------------

class PluginHost {
public:
    explicit PluginHost(bool overlayOpen) {
        host_ = FrameHost();
        const hostsim::Result<LoadedModule*> loaded = host_->Load(kModulePath);
        if (!loaded) {
            error_ = loaded.Why();
            return;
        }
        module_ = loaded.Value();
        host_->FireTick();
        if (overlayOpen && !host_->RunCommand("togglemenu InputCompass")) {
            error_ = "togglemenu InputCompass failed";
            module_ = nullptr;
            return;
        }
        for (int i = 0; i < kWarmup; ++i) {
            host_->FireTick();
            host_->DrawFrame();
        }
    }
    ~PluginHost() {
        host_.reset();
        SimGame::Get().ResetGame();
    }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // False (and the reason in Error) when the module did not load.
    bool Ready() const { return module_ != nullptr; }
    const std::string& Error() const { return error_; }
    Host& host() { return *host_; }
    LoadedModule& module() { return *module_; }

private:
    std::unique_ptr<Host> host_;
    LoadedModule* module_ = nullptr;
    std::string error_;
};

//------------------------------------------------------------------------------
// [SECTION] The overlay's floor inline, in the host's own context
//------------------------------------------------------------------------------

class InlineOverlay {
public:
    InlineOverlay() {
        host_ = FrameHost();
        pictures_ = std::make_unique<FloorPictures>();
        for (int i = 0; i < kWarmup; ++i) {
            Frame();
        }
    }
    ~InlineOverlay() {
        pictures_.reset();
        host_.reset();
        SimGame::Get().ResetGame();
    }
    InlineOverlay(const InlineOverlay&) = delete;
    InlineOverlay& operator=(const InlineOverlay&) = delete;

    Host& host() { return *host_; }

    // Host::DrawFrame with no module, the overlay's floor in place of Render.
    void Frame() {
        const ImGuiContextScope current(host_->Context(), ImGuiContextScope::Leave::ThisIfNoneWas);
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(0.0f, 0.0f);
        io.MouseDown[0] = false;
        io.KeyCtrl = false;
        for (bool& down : io.KeysDown) {
            down = false;
        }
        ImGui::NewFrame();
        DrawOverlayFloor(pictures_->Picture());
        ImGui::Render();
    }

private:
    std::unique_ptr<Host> host_;
    std::unique_ptr<FloorPictures> pictures_;
};

//------------------------------------------------------------------------------
// [SECTION] The overlay's floor in a module of its own (the second-copy floor)
//------------------------------------------------------------------------------

// Host::DrawFrame with no plugin loaded; the floor module draws the overlay as a host-side
// window, so the frame around it is the host's own, as for the plugin.
class SecondCopyOverlay {
public:
    SecondCopyOverlay() {
        host_ = FrameHost();
        module_ = dlopen(kFloorModulePath, RTLD_NOW | RTLD_LOCAL);
        if (module_ == nullptr) {
            const char* reason = dlerror();
            error_ = std::string(kFloorModulePath) + ": " + (reason != nullptr ? reason : "?");
            return;
        }
        draw_ =
            reinterpret_cast<SecondCopyFloorDrawFunction>(dlsym(module_, kSecondCopyFloorDrawName));
        if (draw_ == nullptr) {
            error_ = std::string(kFloorModulePath) + " has no " + kSecondCopyFloorDrawName;
            return;
        }
        pictures_ = std::make_unique<FloorPictures>();
        host_->hostWindows = [this] { draw_(host_->Context(), pictures_->Picture()); };
        for (int i = 0; i < kWarmup; ++i) {
            Frame();
        }
    }
    ~SecondCopyOverlay() {
        host_.reset();
        pictures_.reset();
        if (module_ != nullptr) {
            dlclose(module_);
        }
        SimGame::Get().ResetGame();
    }
    SecondCopyOverlay(const SecondCopyOverlay&) = delete;
    SecondCopyOverlay& operator=(const SecondCopyOverlay&) = delete;

    // False (and the reason in Error) when the floor module did not load.
    bool Ready() const { return draw_ != nullptr; }
    const std::string& Error() const { return error_; }
    Host& host() { return *host_; }
    void Frame() { host_->DrawFrame(); }

private:
    std::unique_ptr<Host> host_;
    void* module_ = nullptr;
    SecondCopyFloorDrawFunction draw_ = nullptr;
    std::string error_;
    std::unique_ptr<FloorPictures> pictures_;
};

// The CPU time this thread has used. The paired benchmarks time their batches with it, so that a
// batch during which the thread was preempted on a busy machine is not charged for the wait.
double ThreadCpuNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

void SetDrawCounters(benchmark::State& state, Host& host) {
    const ImDrawData* data = host.DrawData();
    state.counters["vertices"] = data != nullptr ? data->TotalVtxCount : -1;
    state.counters["indices"] = data != nullptr ? data->TotalIdxCount : -1;
}

//------------------------------------------------------------------------------
// [SECTION] The SDK calls OnTick makes, without the plugin
//------------------------------------------------------------------------------

// What the plugin's tick asks of the SDK, in the same order, with the same outcome in free play.
[[gnu::always_inline]] inline void SdkCallsOfTick(GameWrapper& game, bool freeze) {
    if (!game.IsInFreeplay() && !game.IsInCustomTraining()) {
        return;
    }
    CarWrapper car = game.GetLocalCar();
    if (!car) {
        return;
    }
    if (car.IsNull()) {
        return;
    }
    if (car.HasFlip() != 0 || !freeze) {
        ControllerInput input = car.GetInput();
        benchmark::DoNotOptimize(input);
    }
}

// The bench's own tick hook on `event`: the plugin's SDK calls behind the same by-value name the
// host hands every hook. `wrapper` must outlive the hook.
void HookSdkCallsOfTick(SimGame& game, std::uintptr_t owner, const std::string& event,
                        GameWrapper& wrapper) {
    game.Runtime().HookEvent(owner, event, [&wrapper](std::string name) {
        benchmark::DoNotOptimize(name.data());
        SdkCallsOfTick(wrapper, false);
        benchmark::ClobberMemory();
    });
}

// The inline tick baseline: the host's by-value copy of the event name, then the SDK calls. The
// wrapper lives as long as the run, as the plugin's does: one made per tick would also record its
// release (a string and a growing list) on every tick.
[[gnu::always_inline]] inline void InlineTick(const std::string& eventName, GameWrapper& game) {
    std::string copy = eventName;
    benchmark::DoNotOptimize(copy.data());
    SdkCallsOfTick(game, false);
    benchmark::ClobberMemory();
}

//------------------------------------------------------------------------------
// [SECTION] Frames
//------------------------------------------------------------------------------

// Host frames with the module loaded and its window open or closed.
void PluginFrames(benchmark::State& state, bool windowOpen) {
    PluginHost fixture(windowOpen);
    if (!fixture.Ready()) {
        state.SkipWithError(fixture.Error().c_str());
        return;
    }
    Host& host = fixture.host();
    for (auto _ : state) {
        host.DrawFrame();
    }
    SetDrawCounters(state, host);
}

void BM_Frame_Plugin(benchmark::State& state) {
    PluginFrames(state, true);
}
BENCHMARK(BM_Frame_Plugin)->Unit(benchmark::kNanosecond);

void BM_Frame_Inline(benchmark::State& state) {
    InlineOverlay overlay;
    for (auto _ : state) {
        overlay.Frame();
    }
    SetDrawCounters(state, overlay.host());
}
BENCHMARK(BM_Frame_Inline)->Unit(benchmark::kNanosecond);

void BM_Frame_SecondCopy(benchmark::State& state) {
    SecondCopyOverlay overlay;
    if (!overlay.Ready()) {
        state.SkipWithError(overlay.Error().c_str());
        return;
    }
    for (auto _ : state) {
        overlay.Frame();
    }
    SetDrawCounters(state, overlay.host());
}
BENCHMARK(BM_Frame_SecondCopy)->Unit(benchmark::kNanosecond);

// The module loaded, its window closed: the frame without Render.
void BM_Frame_PluginClosed(benchmark::State& state) {
    PluginFrames(state, false);
}
BENCHMARK(BM_Frame_PluginClosed)->Unit(benchmark::kNanosecond);

// The middle of `values` (reordered on the way); 0 for none.
double Median(std::vector<double>& values) {
    if (values.empty()) {
        return 0.0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The four frames above, measured in alternating batches within one run, so that a busy machine
// slows all of them alike. Each round times kBatch frames of each kind; the counters are medians
// over the rounds: per-frame times, the plugin / inline and plugin / second-copy ratios and the
// open - closed difference (the cost of Render and of the window it draws).
void BM_Frame_Paired(benchmark::State& state) {
    constexpr int kBatch = 512;
    // Frames drawn untimed after the window opens or closes: its appearing frame does more.
    constexpr int kSettle = 4;
    InlineOverlay overlay;
    SecondCopyOverlay floor;
    if (!floor.Ready()) {
        state.SkipWithError(floor.Error().c_str());
        return;
    }
    PluginHost fixture(true);
    if (!fixture.Ready()) {
        state.SkipWithError(fixture.Error().c_str());
        return;
    }
    Host& host = fixture.host();
    const auto timeBatch = [](auto&& frame) {
        const double start = ThreadCpuNanoseconds();
        for (int i = 0; i < kBatch; ++i) {
            frame();
        }
        return (ThreadCpuNanoseconds() - start) / kBatch;
    };
    const auto toggle = [&] {
        host.RunCommand("togglemenu InputCompass");
        for (int i = 0; i < kSettle; ++i) {
            host.DrawFrame();
        }
    };
    std::vector<double> plugin;
    std::vector<double> inlined;
    std::vector<double> secondCopy;
    std::vector<double> closed;
    std::vector<double> ratio;
    std::vector<double> ratioSecondCopy;
    std::vector<double> renderWindow;
    for (auto _ : state) {
        const double p = timeBatch([&] { host.DrawFrame(); });
        const double i = timeBatch([&] { overlay.Frame(); });
        const double f = timeBatch([&] { floor.Frame(); });
        toggle();
        const double c = timeBatch([&] { host.DrawFrame(); });
        toggle();
        plugin.push_back(p);
        inlined.push_back(i);
        secondCopy.push_back(f);
        closed.push_back(c);
        ratio.push_back(p / i);
        ratioSecondCopy.push_back(p / f);
        renderWindow.push_back(p - c);
    }
    state.counters["plugin_ns"] = Median(plugin);
    state.counters["inline_ns"] = Median(inlined);
    state.counters["closed_ns"] = Median(closed);
    state.counters["second_copy_ns"] = Median(secondCopy);
    state.counters["ratio"] = Median(ratio);
    state.counters["ratio_second_copy"] = Median(ratioSecondCopy);
    state.counters["renderwindow_ns"] = Median(renderWindow);
    state.counters["rounds"] = static_cast<double>(ratio.size());
}
BENCHMARK(BM_Frame_Paired)->Unit(benchmark::kMicrosecond);

//------------------------------------------------------------------------------
// [SECTION] Ticks
//------------------------------------------------------------------------------

void BM_Tick_Plugin(benchmark::State& state) {
    PluginHost fixture(false);
    if (!fixture.Ready()) {
        state.SkipWithError(fixture.Error().c_str());
        return;
    }
    SimGame& game = SimGame::Get();
    const std::string eventName = hostsim::kViewportTickEvent;
    const InputCount inputs;
    for (auto _ : state) {
        game.Runtime().FireEvent(eventName);
    }
    // One GetInput per tick shows that the plugin really took the input every time.
    state.counters["getinput_per_tick"] =
        static_cast<double>(inputs.Calls()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Tick_Plugin)->Unit(benchmark::kNanosecond);

void BM_Tick_SdkCallsInline(benchmark::State& state) {
    FreshGame();
    QuietWarnings();
    SimGame& game = SimGame::Get();
    const std::string eventName = hostsim::kViewportTickEvent;
    GameWrapper wrapper(reinterpret_cast<std::uintptr_t>(&state));
    for (int i = 0; i < kWarmup; ++i) {
        InlineTick(eventName, wrapper);
    }
    const InputCount inputs;
    for (auto _ : state) {
        InlineTick(eventName, wrapper);
    }
    state.counters["getinput_per_tick"] =
        static_cast<double>(inputs.Calls()) / static_cast<double>(state.iterations());
    game.ResetGame();
}
BENCHMARK(BM_Tick_SdkCallsInline)->Unit(benchmark::kNanosecond);

// The same SDK calls from a hook of the benchmark's own: the host's dispatch is then the same as
// the plugin's, and the difference is the plugin's code alone.
void BM_Tick_SdkCallsHooked(benchmark::State& state) {
    FreshGame();
    QuietWarnings();
    SimGame& game = SimGame::Get();
    const std::string eventName = hostsim::kViewportTickEvent;
    const std::uintptr_t owner = reinterpret_cast<std::uintptr_t>(&state);
    GameWrapper wrapper(owner);
    HookSdkCallsOfTick(game, owner, eventName, wrapper);
    for (int i = 0; i < kWarmup; ++i) {
        game.Runtime().FireEvent(eventName);
    }
    for (auto _ : state) {
        game.Runtime().FireEvent(eventName);
    }
    game.Runtime().DropOwner(owner);
    game.ResetGame();
}
BENCHMARK(BM_Tick_SdkCallsHooked)->Unit(benchmark::kNanosecond);

// The plugin's tick and the SDK calls from a hook of the benchmark's own, in alternating batches
// within one run. Both hooks sit in the game at once, on two event names of the same length that
// differ in their first letter: firing either walks the same two hooks, copies a name of the same
// size and rejects the other hook after the same comparison. The counters are medians over the
// rounds of the per-tick times and of their difference, the plugin's own cost.
void BM_Tick_Paired(benchmark::State& state) {
    constexpr int kBatch = 4096;
    PluginHost fixture(false);
    if (!fixture.Ready()) {
        state.SkipWithError(fixture.Error().c_str());
        return;
    }
    SimGame& game = SimGame::Get();
    const std::string pluginEvent = hostsim::kViewportTickEvent;
    std::string baselineEvent = pluginEvent;
    baselineEvent[0] = 'B';
    const std::uintptr_t owner = reinterpret_cast<std::uintptr_t>(&state);
    GameWrapper wrapper(owner);
    HookSdkCallsOfTick(game, owner, baselineEvent, wrapper);
    const auto timeBatch = [&game](const std::string& eventName) {
        const double start = ThreadCpuNanoseconds();
        for (int i = 0; i < kBatch; ++i) {
            game.Runtime().FireEvent(eventName);
        }
        return (ThreadCpuNanoseconds() - start) / kBatch;
    };
    for (int i = 0; i < kWarmup; ++i) {
        game.Runtime().FireEvent(pluginEvent);
        game.Runtime().FireEvent(baselineEvent);
    }
    const InputCount inputs;
    std::vector<double> plugin;
    std::vector<double> hooked;
    std::vector<double> difference;
    for (auto _ : state) {
        const double p = timeBatch(pluginEvent);
        const double h = timeBatch(baselineEvent);
        plugin.push_back(p);
        hooked.push_back(h);
        difference.push_back(p - h);
    }
    // Both hooks take the input once per tick: a tick that skipped its work would show here.
    state.counters["getinput_per_tick"] =
        static_cast<double>(inputs.Calls()) /
        static_cast<double>(2 * kBatch * static_cast<long>(plugin.size()));
    game.Runtime().DropOwner(owner);
    state.counters["plugin_ns"] = Median(plugin);
    state.counters["hooked_ns"] = Median(hooked);
    state.counters["difference_ns"] = Median(difference);
    state.counters["rounds"] = static_cast<double>(difference.size());
}
BENCHMARK(BM_Tick_Paired)->Unit(benchmark::kMicrosecond);

//------------------------------------------------------------------------------
// [SECTION] Allocations
//------------------------------------------------------------------------------

// Counts what `run` allocates over kCounted calls: all of the process, and from inside `range`.
template <typename Run>
std::pair<double, double> AllocationsPerCall(AddressRange range, Run&& run) {
    benchalloc::SetAttributedRange(range.begin, range.end);
    const long total = benchalloc::Allocations();
    const long attributed = benchalloc::AttributedAllocations();
    for (long i = 0; i < kCounted; ++i) {
        run();
    }
    const long totalAfter = benchalloc::Allocations();
    const long attributedAfter = benchalloc::AttributedAllocations();
    benchalloc::ClearAttributedRange();
    return {static_cast<double>(totalAfter - total) / kCounted,
            static_cast<double>(attributedAfter - attributed) / kCounted};
}

// Steady state: N ticks and N overlay frames after the warm-up, for the plugin and for the
// baselines. Timing is meaningless here; the figures are the counters.
void BM_Allocations(benchmark::State& state) {
    for (auto _ : state) {
        const std::string eventName = hostsim::kViewportTickEvent;
        {
            PluginHost fixture(true);
            if (!fixture.Ready()) {
                state.SkipWithError(fixture.Error().c_str());
                return;
            }
            Host& host = fixture.host();
            const AddressRange module = MappingOf(fixture.module().Handle());
            state.counters["module_mapped_bytes"] = static_cast<double>(module.end - module.begin);
            const auto ticks =
                AllocationsPerCall(module, [&] { SimGame::Get().Runtime().FireEvent(eventName); });
            const auto frames = AllocationsPerCall(module, [&] { host.DrawFrame(); });
            state.counters["tick_plugin"] = ticks.first;
            state.counters["tick_plugin_from_module"] = ticks.second;
            state.counters["frame_plugin"] = frames.first;
            state.counters["frame_plugin_from_module"] = frames.second;
        }
        {
            FreshGame();
            QuietWarnings();
            GameWrapper wrapper(reinterpret_cast<std::uintptr_t>(&state));
            for (int i = 0; i < kWarmup; ++i) {
                InlineTick(eventName, wrapper);
            }
            const auto ticks = AllocationsPerCall({}, [&] { InlineTick(eventName, wrapper); });
            state.counters["tick_baseline"] = ticks.first;
        }
        {
            InlineOverlay overlay;
            const auto frames = AllocationsPerCall({}, [&] { overlay.Frame(); });
            state.counters["frame_baseline"] = frames.first;
        }
        {
            // The module's own calls reach the counter: keep the module mapped at a known place
            // (the host's dlopen then finds it loaded) and count what getPlugin and onLoad
            // allocate from inside it while the host loads it.
            FreshGame();
            Host host(SimGame::Get().Parts());
            host.SetStatusShown(false);
            QuietWarnings();
            void* pin = dlopen(kModulePath, RTLD_NOW | RTLD_LOCAL);
            if (pin == nullptr) {
                state.SkipWithError("dlopen of the module failed");
                return;
            }
            const AddressRange module = MappingOf(pin);
            benchalloc::SetAttributedRange(module.begin, module.end);
            const long total = benchalloc::Allocations();
            const long attributed = benchalloc::AttributedAllocations();
            const hostsim::Result<LoadedModule*> loaded = host.Load(kModulePath);
            const long totalAfter = benchalloc::Allocations();
            const long attributedAfter = benchalloc::AttributedAllocations();
            benchalloc::ClearAttributedRange();
            state.counters["load_total"] = static_cast<double>(totalAfter - total);
            state.counters["load_from_module"] = static_cast<double>(attributedAfter - attributed);
            if (!loaded) {
                state.SkipWithError(loaded.Why().c_str());
            }
            host.UnloadAll();
            dlclose(pin);
        }
        SimGame::Get().ResetGame();
    }
}
BENCHMARK(BM_Allocations)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

//------------------------------------------------------------------------------
// [SECTION] Loading
//------------------------------------------------------------------------------

void BM_ModuleLoadUnload(benchmark::State& state) {
    FreshGame();
    QuietWarnings();
    SimGame& game = SimGame::Get();
    for (auto _ : state) {
        hostsim::LoadResult result = hostsim::ModuleLoader::Load(game.Runtime(), kModulePath);
        if (!result) {
            state.SkipWithError(result.Why().message.c_str());
            break;
        }
        hostsim::ModuleLoader::Unload(game.Runtime(), std::move(result.Value()));
    }
    // Whether dlclose really let go of the module, and that nothing of it stayed behind.
    state.counters["mapped_after_unload"] = ModuleMapped() ? 1 : 0;
    state.counters["live_textures"] = static_cast<double>(game.Textures().Live());
    state.counters["tick_hooks"] =
        static_cast<double>(game.Runtime().HookCount(hostsim::kViewportTickEvent));
    game.ResetGame();
}
BENCHMARK(BM_ModuleLoadUnload)->Unit(benchmark::kMicrosecond);

//------------------------------------------------------------------------------
// [SECTION] Memory over load cycles
//------------------------------------------------------------------------------

// Cycles played before the first reading, so that the allocator and Dear ImGui's buffers have
// settled, then the cycles measured.
constexpr int kReloadWarmup = 200;
constexpr int kReloadCycles = 10000;

// Bytes the C library's allocator has handed out and not had back: its main arena and the blocks
// it maps one by one (the decoded pictures).
double HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The resident set in bytes, counted page by page (smaps_rollup); the kernel's running figure, and
// with it the peak that getrusage gives, is an estimate that moves by hundreds of KiB.
double ResidentBytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string field;
    double kib = 0.0;
    while (rollup >> field) {
        if (field == "Rss:") {
            rollup >> kib;
            return kib * 1024.0;
        }
    }
    return 0.0;
}

// The trace of a load cycle test: the overlay opened and drawn, then `warmup + cycles` cycles,
// each unloading the module, loading it again, opening the overlay and drawing one frame, with a
// snapshot after the last warm-up cycle and one after the last cycle.
std::string ReloadTrace(int warmup, int cycles) {
    std::ostringstream text;
    text << "console togglemenu InputCompass\nframes 1\n";
    for (int cycle = 1; cycle <= warmup + cycles; ++cycle) {
        text << "reload\nconsole togglemenu InputCompass\nframes 1\n";
        if (cycle == warmup || cycle == warmup + cycles) {
            text << "snapshot cycle-" << cycle << "\n";
        }
    }
    return text.str();
}

// What one load and unload cycle keeps, through the trace runner as hostsim render drives it (the
// dump aside): the heap in use and the resident set at the two snapshots, their growth per
// cycle. Timing is meaningless here; the figures are the counters.
void BM_ReloadMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::istringstream text(ReloadTrace(kReloadWarmup, kReloadCycles));
        hostsim::Result<hostsim::Trace, hostsim::TraceError> trace =
            hostsim::ParseTrace(text, "reload.trace");
        if (!trace) {
            state.SkipWithError(trace.Why().Format().c_str());
            return;
        }
        FreshGame();
        QuietWarnings();
        Host host(SimGame::Get().Parts());
        std::vector<std::pair<double, double>> readings;
        hostsim::TraceRunHooks hooks;
        hooks.snapshot = [&](const std::string& /*name*/) -> hostsim::Result<hostsim::Done> {
            readings.emplace_back(HeapInUse(), ResidentBytes());
            return hostsim::Done{};
        };
        hostsim::TraceRunner runner(host, {kModulePath, false, 120.0}, hooks);
        if (const auto run = runner.Run(trace.Value()); !run) {
            state.SkipWithError(run.Why().message.c_str());
            return;
        }
        host.UnloadAll();
        if (readings.size() != 2 || readings[0].second == 0.0) {
            state.SkipWithError("the heap and the resident set were not read at both snapshots");
            return;
        }
        state.counters["cycles"] = kReloadCycles;
        state.counters["heap_before"] = readings[0].first;
        state.counters["heap_after"] = readings[1].first;
        state.counters["heap_per_cycle"] = (readings[1].first - readings[0].first) / kReloadCycles;
        state.counters["resident_before"] = readings[0].second;
        state.counters["resident_after"] = readings[1].second;
        state.counters["resident_per_cycle"] =
            (readings[1].second - readings[0].second) / kReloadCycles;
    }
    SimGame::Get().ResetGame();
}
BENCHMARK(BM_ReloadMemory)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);

//------------------------------------------------------------------------------
// [SECTION] Counted runs, for instruction counts
//------------------------------------------------------------------------------

// Each function runs `n` frames or ticks of one kind, its fixture built and warmed up outside it.
// scripts/bench-instructions has callgrind collect inside one of them alone per run, so that the
// run's total is exactly the n calls of that kind.
// noipa keeps each out of line and its own: callgrind finds it by name, and identical code folding
// cannot merge the two tick functions into one.
[[gnu::noipa]] void CountedFramesPlugin(Host& host, int n) {
    for (int i = 0; i < n; ++i) {
        host.DrawFrame();
    }
}

[[gnu::noipa]] void CountedFramesSecondCopy(SecondCopyOverlay& overlay, int n) {
    for (int i = 0; i < n; ++i) {
        overlay.Frame();
    }
}

[[gnu::noipa]] void CountedFramesInline(InlineOverlay& overlay, int n) {
    for (int i = 0; i < n; ++i) {
        overlay.Frame();
    }
}

[[gnu::noipa]] void CountedTicksPlugin(SimGame& game, const std::string& eventName, int n) {
    for (int i = 0; i < n; ++i) {
        game.Runtime().FireEvent(eventName);
    }
}

[[gnu::noipa]] void CountedTicksHooked(SimGame& game, const std::string& eventName, int n) {
    for (int i = 0; i < n; ++i) {
        game.Runtime().FireEvent(eventName);
    }
}

// The counted runs in order; 0, or 1 with the reason on stderr when a fixture failed.
int CountedRuns(int n) {
    const std::string eventName = hostsim::kViewportTickEvent;
    {
        PluginHost fixture(true);
        if (!fixture.Ready()) {
            std::fprintf(stderr, "inputcompass_bench: %s\n", fixture.Error().c_str());
            return 1;
        }
        CountedFramesPlugin(fixture.host(), n);
    }
    {
        SecondCopyOverlay overlay;
        if (!overlay.Ready()) {
            std::fprintf(stderr, "inputcompass_bench: %s\n", overlay.Error().c_str());
            return 1;
        }
        CountedFramesSecondCopy(overlay, n);
    }
    {
        InlineOverlay overlay;
        CountedFramesInline(overlay, n);
    }
    {
        PluginHost fixture(false);
        if (!fixture.Ready()) {
            std::fprintf(stderr, "inputcompass_bench: %s\n", fixture.Error().c_str());
            return 1;
        }
        SimGame& game = SimGame::Get();
        for (int i = 0; i < kWarmup; ++i) {
            game.Runtime().FireEvent(eventName);
        }
        CountedTicksPlugin(game, eventName, n);
    }
    {
        FreshGame();
        QuietWarnings();
        SimGame& game = SimGame::Get();
        // Any address of this run names the hook's owner, as &state does in the benchmarks.
        const int ownerTag = 0;
        const std::uintptr_t owner = reinterpret_cast<std::uintptr_t>(&ownerTag);
        GameWrapper wrapper(owner);
        HookSdkCallsOfTick(game, owner, eventName, wrapper);
        for (int i = 0; i < kWarmup; ++i) {
            game.Runtime().FireEvent(eventName);
        }
        CountedTicksHooked(game, eventName, n);
        game.Runtime().DropOwner(owner);
        game.ResetGame();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view kCountedFlag = "--counted_runs=";
    if (argc == 2 && std::string_view(argv[1]).substr(0, kCountedFlag.size()) == kCountedFlag) {
        const std::string_view count = std::string_view(argv[1]).substr(kCountedFlag.size());
        int n = 0;
        const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), n);
        if (error != std::errc() || end != count.data() + count.size() || n <= 0) {
            std::fprintf(stderr, "inputcompass_bench: --counted_runs takes a positive count\n");
            return 2;
        }
        return CountedRuns(n);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(kDataDir) / kPluginFolder;
    int missing = 0;
    for (const char* file : {kHitboxFile, kArrowFile}) {
        if (!std::filesystem::exists(folder / file)) {
            ++missing;
        }
    }
    benchmark::AddCustomContext("pictures", missing == 0 ? "present" : "missing");
    if (missing != 0) {
        std::fprintf(stderr, "inputcompass_bench: %d of the plugin's pictures missing in %s\n",
                     missing, folder.c_str());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
