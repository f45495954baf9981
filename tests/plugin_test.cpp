// The plugin object: its base class as the module exports it, loading, the window interfaces and
// the toggle command.

// [SECTION] ExportedBase
// [SECTION] PluginTest
// [SECTION] PluginDeathTest
// [SECTION] PluginBeforeLoad

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "InputCompass/InputCompass.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"
#include "support/TestSupport.h"

namespace {

using BakkesMod::Plugin::BakkesModPlugin;

//------------------------------------------------------------------------------
// [SECTION] ExportedBase
//------------------------------------------------------------------------------

// The module's exported base-class members, called through their symbols the way another module
// linking against them would.
class ExportedBase : public ::testing::Test {
protected:
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so they can be reached only
    // through this handle. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        handle = dlopen(testsupport::ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        // These are mangled names of the Itanium C++ ABI: C1 is the complete constructor, D1 the
        // complete destructor and aS is operator=. Under that ABI `this` is passed as a first
        // pointer argument and a reference as a pointer, which is why plain function pointers can
        // call the members. A change to a signature changes its name and makes the lookup fail.
        construct = Symbol<void(BakkesModPlugin*)>("_ZN9BakkesMod6Plugin15BakkesModPluginC1Ev");
        copyConstruct = Symbol<void(BakkesModPlugin*, const BakkesModPlugin*)>(
            "_ZN9BakkesMod6Plugin15BakkesModPluginC1ERKS1_");
        moveConstruct = Symbol<void(BakkesModPlugin*, BakkesModPlugin*)>(
            "_ZN9BakkesMod6Plugin15BakkesModPluginC1EOS1_");
        // operator= returns a reference, which arrives here as a pointer; the tests compare it
        // with the target's address.
        copyAssign = Symbol<BakkesModPlugin*(BakkesModPlugin*, const BakkesModPlugin*)>(
            "_ZN9BakkesMod6Plugin15BakkesModPluginaSERKS1_");
        moveAssign = Symbol<BakkesModPlugin*(BakkesModPlugin*, BakkesModPlugin*)>(
            "_ZN9BakkesMod6Plugin15BakkesModPluginaSEOS1_");
        destroy = Symbol<void(BakkesModPlugin*)>("_ZN9BakkesMod6Plugin15BakkesModPluginD1Ev");
        // The fixture keeps one share of each wrapper, so both use counts start at 1 and each
        // filled slot adds one.
        console = std::make_shared<CVarManagerWrapper>(0);
        game = std::make_shared<GameWrapper>(0);
    }
    void TearDown() override {
        // The handle is null when dlopen failed. Slots must be destroyed before this point, since
        // the code of their destructor lies in the module.
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    template <typename F>
    F* Symbol(const char* name) {
        auto* symbol = reinterpret_cast<F*>(dlsym(handle, name));
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function. A
        // missing symbol is reported by name and null is returned.
        EXPECT_NE(symbol, nullptr) << name;
        return symbol;
    }
    // Raw storage the module's constructors build into.
    struct Slot {
        // Bytes alone: no plugin constructor or destructor runs by itself, so each test pairs a
        // construct call with a destroy call. The alignment is needed because an unsigned char
        // array has none of its own to speak of.
        alignas(BakkesModPlugin) unsigned char bytes[sizeof(BakkesModPlugin)];
        // The plugin is built over the byte array, so launder is needed to get a valid pointer to
        // the new object from the array's address.
        BakkesModPlugin* get() { return std::launder(reinterpret_cast<BakkesModPlugin*>(bytes)); }
    };
    // Builds a plugin in an unused slot and gives it both references. Calling it on a slot already
    // built would overwrite live shares without releasing them.
    BakkesModPlugin* Filled(Slot& slot) {
        construct(slot.get());
        slot.get()->cvarManager = console;
        slot.get()->gameWrapper = game;
        return slot.get();
    }

    void* handle = nullptr;
    void (*construct)(BakkesModPlugin*) = nullptr;
    void (*copyConstruct)(BakkesModPlugin*, const BakkesModPlugin*) = nullptr;
    void (*moveConstruct)(BakkesModPlugin*, BakkesModPlugin*) = nullptr;
    BakkesModPlugin* (*copyAssign)(BakkesModPlugin*, const BakkesModPlugin*) = nullptr;
    BakkesModPlugin* (*moveAssign)(BakkesModPlugin*, BakkesModPlugin*) = nullptr;
    void (*destroy)(BakkesModPlugin*) = nullptr;
    std::shared_ptr<CVarManagerWrapper> console;
    std::shared_ptr<GameWrapper> game;
};

TEST_F(ExportedBase, ConstructorsLeaveReferencesEmptyAndHooksDoNothing) {
    Slot slot;
    construct(slot.get());
    EXPECT_FALSE(slot.get()->cvarManager);
    EXPECT_FALSE(slot.get()->gameWrapper);
    // Virtual calls, dispatched through the table that the module's constructor stored, so they
    // run the module's own versions of the hooks.
    slot.get()->onLoad();
    slot.get()->onUnload();
    EXPECT_FALSE(slot.get()->cvarManager);
    destroy(slot.get());
}

TEST_F(ExportedBase, CopySharesBothReferences) {
    Slot source;
    Slot copied;
    Slot assigned;
    Filled(source);
    copyConstruct(copied.get(), source.get());
    // Assignment works on an existing object and releases what it held, so this slot has to be
    // constructed first; the copy constructor above takes raw storage.
    construct(assigned.get());
    EXPECT_EQ(copyAssign(assigned.get(), source.get()), assigned.get());

    for (BakkesModPlugin* plugin : {source.get(), copied.get(), assigned.get()}) {
        EXPECT_EQ(plugin->cvarManager, console);
        EXPECT_EQ(plugin->gameWrapper, game);
    }
    // One share held by the fixture plus one in each of the three slots.
    EXPECT_EQ(console.use_count(), 4);
    EXPECT_EQ(game.use_count(), 4);
    for (Slot* slot : {&source, &copied, &assigned}) {
        destroy(slot->get());
    }
    EXPECT_EQ(console.use_count(), 1) << "the destructor releases both shares";
    EXPECT_EQ(game.use_count(), 1);
}

TEST_F(ExportedBase, MoveTakesReferencesOverAndEmptiesSource) {
    Slot source;
    Slot moved;
    Filled(source);
    moveConstruct(moved.get(), source.get());
    // Moving a shared_ptr leaves its source empty by definition, so a source still filled would
    // mean the reference was copied.
    EXPECT_FALSE(source.get()->cvarManager);
    EXPECT_FALSE(source.get()->gameWrapper);
    EXPECT_EQ(moved.get()->cvarManager, console);
    EXPECT_EQ(moved.get()->gameWrapper, game);

    Slot assigned;
    construct(assigned.get());
    EXPECT_EQ(moveAssign(assigned.get(), moved.get()), assigned.get());
    EXPECT_FALSE(moved.get()->cvarManager);
    EXPECT_FALSE(moved.get()->gameWrapper);
    EXPECT_EQ(assigned.get()->cvarManager, console);
    // The fixture's share and the one in `assigned`; the two emptied slots hold none.
    EXPECT_EQ(console.use_count(), 2) << "moved, not copied";
    // An object that was moved from is still alive and needs its destructor. The two empty ones
    // release nothing, so the count falls from 2 to 1.
    for (Slot* slot : {&source, &moved, &assigned}) {
        destroy(slot->get());
    }
    EXPECT_EQ(console.use_count(), 1);
}

//------------------------------------------------------------------------------
// [SECTION] PluginTest
//------------------------------------------------------------------------------

// A data folder with pictures of odd sizes, so that a picture's size tells which file it came
// from.
class PluginTest : public testsupport::HostFixture {
protected:
    // Made before SetUp, so that the pictures of the fixture's own load are recorded.
    const testsupport::KeptRecords records;
    // Writes a plain RGBA picture with every byte 200, four bytes a pixel and width * 4 bytes a
    // row: 7 x 9 needs 252 bytes. A failed ASSERT returns from this helper only, and the calling
    // test goes on.
    static void WritePicture(const std::filesystem::path& path, int width, int height) {
        std::filesystem::create_directories(path.parent_path());
        std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 4), 200);
        ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4), 0);
    }
    // The process id keeps test processes running side by side out of each other's folder.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("inputcompass-data-" + std::to_string(::getpid()));
    void TearDown() override {
        HostFixture::TearDown();
        // Tests that write no picture never create the folder; remove_all treats a missing path as
        // nothing to remove.
        std::filesystem::remove_all(folder);
    }
};

TEST_F(PluginTest, DefaultsAndWindowInterfaces) {
    InputCompass& plugin = Plugin();
    EXPECT_EQ(plugin.overlayX, 50.0f);
    EXPECT_EQ(plugin.overlayY, 50.0f);
    EXPECT_EQ(plugin.arrowX, 149.0f);
    EXPECT_EQ(plugin.arrowY, 253.0f);
    EXPECT_EQ(plugin.arrowWidth, 25.0f);
    EXPECT_EQ(plugin.arrowHeight, 100.0f);
    EXPECT_FALSE(plugin.freezeWithoutFlip);
    const ControllerInput captured = plugin.capturedInput.Load();
    EXPECT_TRUE(testsupport::SameInput(captured, ControllerInput{})) << "all zero";
    EXPECT_FALSE(plugin.windowOpen);

    BakkesMod::Plugin::PluginWindow& window = *module->Window();
    BakkesMod::Plugin::PluginSettingsWindow& settings = *module->Settings();
    EXPECT_EQ(settings.GetPluginName(), "InputCompass");
    EXPECT_EQ(window.GetMenuName(), "InputCompass");
    EXPECT_EQ(window.GetMenuTitle(), "InputCompass");
    EXPECT_FALSE(window.ShouldBlockInput());
    EXPECT_FALSE(window.IsActiveOverlay());
    window.OnOpen();
    EXPECT_TRUE(plugin.windowOpen);
    window.OnClose();
    EXPECT_FALSE(plugin.windowOpen);
}

TEST_F(PluginTest, OnLoadBuildsPicturePathsAndTwiceReplacesPictures) {
    WritePicture(folder / "InputCompass" / "OctaneHitbox.png", 7, 9);
    WritePicture(folder / "InputCompass" / "red-up-arrow.png", 3, 5);
    Game().Runtime().SetDataFolder(folder);
    // The fixture has already loaded the plugin once, so the counters start again here to count
    // only the second onLoad.
    testsupport::Sdk().ResetCounters();
    InputCompass& plugin = Plugin();
    // Holding these shares keeps the first pictures alive. Otherwise a new picture could be given
    // a freed one's address and the EXPECT_NE checks below could fail by chance.
    const std::shared_ptr<ImageWrapper> firstHitbox = plugin.hitboxImage;
    const std::shared_ptr<ImageWrapper> firstArrow = plugin.arrowImage;

    module->Plugin().onLoad();

    EXPECT_EQ(testsupport::Sdk().counters.dataFolder, 2)
        << "the data folder is asked for each picture";
    ASSERT_TRUE(plugin.hitboxImage && plugin.arrowImage);
    EXPECT_NE(plugin.hitboxImage, firstHitbox);
    EXPECT_NE(plugin.arrowImage, firstArrow);
    // Four different numbers, so swapped pictures and swapped width and height would both show.
    EXPECT_EQ(plugin.hitboxImage->GetSizeF().X, 7.0f);
    EXPECT_EQ(plugin.hitboxImage->GetSizeF().Y, 9.0f);
    EXPECT_EQ(plugin.arrowImage->GetSizeF().X, 3.0f);
    EXPECT_EQ(plugin.arrowImage->GetSizeF().Y, 5.0f);
    EXPECT_EQ(Game().Textures().Name(plugin.hitboxImage->GetImGuiTex()), "OctaneHitbox.png");
    EXPECT_EQ(Game().Textures().Name(plugin.arrowImage->GetImGuiTex()), "red-up-arrow.png");
    // One hook from the fixture's load and one from the call above: loading again adds a hook and
    // does not replace the old one.
    EXPECT_EQ(Game().Runtime().HookCount(hostsim::kViewportTickEvent), 2u) << "a second tick hook";
}

// Both pictures are drawn through Dear ImGui, so both are asked for with both flags.
TEST_F(PluginTest, PicturesAreLoadedForBothRenderers) {
    const std::vector<hostsim::PictureLoad> loads = testsupport::Sdk().PictureLoads();
    // Fatal on a wrong count, because the loop tells the pictures apart by position: the hitbox is
    // loaded first, the arrow second.
    ASSERT_EQ(loads.size(), 2u);
    for (std::size_t i = 0; i < loads.size(); ++i) {
        SCOPED_TRACE(loads[i].name);
        EXPECT_EQ(loads[i].name, i == 0 ? "OctaneHitbox.png" : "red-up-arrow.png");
        EXPECT_TRUE(loads[i].canvasLoad) << "loaded without canvasLoad";
        EXPECT_TRUE(loads[i].imguiLoad) << "loaded without imguiLoad: it has no ImGui texture";
    }
}

// The stand-in makes a Dear ImGui texture only when asked (imguiLoad), and keeps what it was
// asked; the picture's size is the file's either way.
TEST(ImageWrapperTest, MakesAnImGuiTextureOnlyWhenAskedAndKeepsTheFlags) {
    const testsupport::KeptRecords records;
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    const std::filesystem::path picture =
        std::filesystem::path(TEST_DATA_DIR) / "InputCompass" / "red-up-arrow.png";
    const std::filesystem::path missing = std::filesystem::path(TEST_DATA_DIR) / "nowhere.png";
    struct Row {
        bool canvasLoad;
        bool imguiLoad;
        bool fileThere;
        bool texture;
    };
    const Row rows[] = {
        {true, true, true, true},    {false, true, true, true}, {true, false, true, false},
        {false, false, true, false}, {true, true, false, true}, {true, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "canvasLoad " << row.canvasLoad << ", imguiLoad "
                                        << row.imguiLoad << (row.fileThere ? "" : ", no file"));
        game.ResetGame();
        // The check is on the difference, so textures that were there before the row do not
        // matter.
        const std::size_t before = game.Textures().Live();
        {
            ImageWrapper image(row.fileThere ? picture : missing, row.canvasLoad, row.imguiLoad);
            EXPECT_EQ(image.GetImGuiTex() != nullptr, row.texture);
            EXPECT_EQ(game.Textures().Live(), before + (row.texture ? 1u : 0u));
            EXPECT_EQ(image.GetSizeF().X, row.fileThere ? 100.0f : 0.0f);
            EXPECT_EQ(image.GetSizeF().Y, row.fileThere ? 400.0f : 0.0f);
            const std::vector<hostsim::PictureLoad> loads = testsupport::Sdk().PictureLoads();
            ASSERT_EQ(loads.size(), 1u);
            EXPECT_EQ(loads[0].name, row.fileThere ? "red-up-arrow.png" : "nowhere.png");
            EXPECT_EQ(loads[0].canvasLoad, row.canvasLoad);
            EXPECT_EQ(loads[0].imguiLoad, row.imguiLoad);
        }
        // The image ended with the block above, and its texture must have gone with it.
        EXPECT_EQ(game.Textures().Live(), before);
    }
    game.ResetGame();
}

// A picture whose pixels the backend cannot make into a texture (too large for the GPU, say) is
// reported by its path and the size that could not be made, and is a missing picture: 0 x 0, with
// the clear stand-in as its texture. The texture not made is nobody's: no name stands for it, and
// the registry counts only the stand-in.
TEST(ImageWrapperTest, APictureTheBackendCannotMakeIsReportedWithItsSize) {
    hostsim::SimGame& game = hostsim::SimGame::Get();
    game.ResetGame();
    const std::filesystem::path picture =
        std::filesystem::path(TEST_DATA_DIR) / "InputCompass" / "red-up-arrow.png";
    // Makes textures of one pixel and no more.
    const hostsim::TextureBackend memory = hostsim::MemoryTextureBackend();
    hostsim::TextureRegistry onePixel(hostsim::TextureBackend{
        [&memory](const unsigned char* rgba, int width, int height) -> void* {
            return width * height > 1 ? nullptr : memory.create(rgba, width, height);
        },
        memory.destroy});
    game.Textures().Install(onePixel);
    std::vector<std::string> warnings;
    // The sink writes into the local vector, so it has to be unbound before the test returns; the
    // number kept here is what unbinds it.
    const std::uint64_t sinks = game.Runtime().BindSinks(
        nullptr, [&warnings](const std::string& message) { warnings.push_back(message); });
    {
        ImageWrapper image(picture, true, true);
        EXPECT_EQ(warnings, std::vector<std::string>{"cannot load picture " + picture.string() +
                                                     ": its 100 x 400 pixels could not be made "
                                                     "into a texture"});
        EXPECT_EQ(image.GetSizeF().X, 0.0f);
        EXPECT_EQ(image.GetSizeF().Y, 0.0f);
        ASSERT_NE(image.GetImGuiTex(), nullptr) << "no clear stand-in";
        // The cast holds because the registry's textures come from the memory backend. Four zero
        // bytes are one RGBA pixel with no opacity.
        EXPECT_EQ(static_cast<hostsim::MemoryTexture*>(image.GetImGuiTex())->rgba,
                  std::vector<unsigned char>(4, 0));
        EXPECT_EQ(game.Textures().Name(image.GetImGuiTex()), "red-up-arrow.png");
        EXPECT_EQ(onePixel.Live(), 1u) << "the texture not made is counted";
        EXPECT_EQ(onePixel.Name(nullptr), "") << "the texture not made has a name";
    }
    EXPECT_EQ(onePixel.Live(), 0u) << "the texture not made outlives the picture";
    game.Runtime().UnbindSinks(sinks);
    // The registry is a local object, so it is taken out of the game while it still exists.
    game.Textures().Remove(onePixel);
    game.ResetGame();
}

TEST_F(PluginTest, MissingPicturesAreReportedAndDrawNothing) {
    // The folder is never created, so both pictures fail to load.
    Game().Runtime().SetDataFolder(folder / "nowhere");
    // Drops anything logged by the fixture's load, so the two entries below come from the second
    // onLoad, in the order the pictures are loaded.
    host->ClearLog();
    module->Plugin().onLoad();
    InputCompass& plugin = Plugin();
    EXPECT_EQ(plugin.hitboxImage->GetSizeF().X, 0.0f);
    EXPECT_EQ(plugin.hitboxImage->GetSizeF().Y, 0.0f);
    EXPECT_NE(plugin.arrowImage->GetImGuiTex(), nullptr);
    const auto* texture = static_cast<hostsim::MemoryTexture*>(plugin.arrowImage->GetImGuiTex());
    ASSERT_EQ(texture->rgba.size(), 4u);
    EXPECT_EQ(texture->rgba[3], 0) << "one clear pixel";
    ASSERT_EQ(host->Log().size(), 2u);
    EXPECT_NE(host->Log()[0].find("OctaneHitbox.png"), std::string::npos) << host->Log()[0];
    EXPECT_NE(host->Log()[1].find("red-up-arrow.png"), std::string::npos) << host->Log()[1];
}

// A host may make a new Dear ImGui context while the module stays loaded: every hand-over counts.
// The plugin draws into the context handed over last, through either interface, and into the
// host's own again once that is handed over again.
TEST_F(PluginTest, DrawsIntoTheContextHandedOverLast) {
    OpenOverlay();
    host->RunFrame();
    // Dear ImGui remembers windows from earlier frames, so finding the name is not enough: the
    // window must have been active in the context's latest frame. The call leaves the given
    // context current.
    const auto drawnIn = [](ImGuiContext* context, const char* window) {
        ImGui::SetCurrentContext(context);
        const ImGuiWindow* found = ImGui::FindWindowByName(window);
        return found != nullptr && found->LastFrameActive == ImGui::GetFrameCount();
    };
    ASSERT_TRUE(drawnIn(host->Context(), "InputCompass"));
    ImGui::SetCurrentContext(host->Context());
    const int hostFrames = ImGui::GetFrameCount();

    // The NewFrame below acts on the current context, so this call has to leave the new one
    // current.
    ImGuiContext* second = testsupport::MakeBareContext();
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        // The module has a Dear ImGui of its own, with its own current context, so making `second`
        // current in the test does not reach it; the pointer is passed over as an integer.
        module->Window()->SetImGuiContext(reinterpret_cast<std::uintptr_t>(second));
        module->Window()->Render();
        // RenderSettings draws into whatever window is open, so the test opens one, under a name
        // it can look up afterwards.
        ImGui::Begin("Settings of the second context");
        module->Settings()->SetImGuiContext(reinterpret_cast<std::uintptr_t>(second));
        module->Settings()->RenderSettings();
        ImGui::End();
        ImGui::Render();
    }
    EXPECT_TRUE(drawnIn(second, "InputCompass")) << "the overlay was not drawn in the new context";
    ImGui::SetCurrentContext(second);
    const ImGuiWindow* page = ImGui::FindWindowByName("Settings of the second context");
    ASSERT_NE(page, nullptr);
    // The distance from the first cursor position to the lowest one reached is the height of the
    // page's contents, which stays near zero if the settings went elsewhere.
    EXPECT_GT(page->DC.CursorMaxPos.y - page->DC.CursorStartPos.y, 100.0f)
        << "the settings were not drawn in the new context";
    ImGui::SetCurrentContext(host->Context());
    // NewFrame raises the count of the context it runs on, so an unchanged number means the two
    // frames ran only on the second one.
    EXPECT_EQ(ImGui::GetFrameCount(), hostFrames) << "the host's context was touched";
    ImGui::DestroyContext(second);
    // With no context current, the next frame works only if the host selects its own. Until it
    // hands that over, the module still points at the destroyed context, so nothing of the plugin
    // may be drawn in between.
    ImGui::SetCurrentContext(nullptr);

    host->RunFrame();
    EXPECT_TRUE(drawnIn(host->Context(), "InputCompass"))
        << "the overlay was not drawn in the host's context handed over again";
    ImGui::SetCurrentContext(nullptr);
}

TEST_F(PluginTest, ToggleSendsExactlyOneCommandWithLogFlag) {
    // The settings button's callback is the plugin's way to call ToggleWindow from outside a
    // frame; run it straight from the queue.
    OpenOverlay();
    host->RunFrame();
    // With the window open, a frame sends nothing.
    EXPECT_TRUE(host->FrameCommands().empty());
    // Clears windowOpen between frames, so the next frame finds the window closed and asks the
    // console to toggle the menu.
    module->Window()->OnClose();
    host->RunFrame();
    ASSERT_EQ(host->FrameCommands().size(), 1u);
    EXPECT_EQ(host->FrameCommands()[0].text, "togglemenu InputCompass");
    EXPECT_TRUE(host->FrameCommands()[0].log);
}

// The module's own Dear ImGui has no context until SetImGuiContext hands over the host's: drawing
// without it must fail rather than silently use the host's copy. The same frame with the context
// handed over draws and exits cleanly.
[[noreturn]] void DrawOneFrame(bool handOver) {
    void* handle = dlopen(testsupport::ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* getPlugin = reinterpret_cast<std::uintptr_t (*)()>(dlsym(handle, "getPlugin"));
    // getPlugin returns the address of the module's shared_ptr as an integer. Binding a reference
    // to it takes no share, so the module stays the only owner.
    auto& share = *reinterpret_cast<std::shared_ptr<BakkesModPlugin>*>(getPlugin());
    ImGuiContext* context = testsupport::MakeBareContext();
    ImGui::NewFrame();
    // A cast sideways, from the plugin base to another base of the same object, which only
    // dynamic_cast can do; it gives null if the plugin has no such interface.
    auto* window = dynamic_cast<BakkesMod::Plugin::PluginWindow*>(share.get());
    if (handOver) {
        window->SetImGuiContext(reinterpret_cast<std::uintptr_t>(context));
    }
    window->Render();
    ImGui::EndFrame();
    ImGui::DestroyContext(context);
    // Death tests match their pattern against stderr, so this text has to agree with the one in
    // the test that expects success.
    std::fprintf(stderr, "drew one frame\n");
    std::exit(0);
}

//------------------------------------------------------------------------------
// [SECTION] PluginDeathTest
//------------------------------------------------------------------------------

TEST(PluginDeathTest, DrawingWithoutSetImGuiContextFails) {
    // In this style the child runs the test binary afresh rather than going on from a bare fork,
    // so it starts with no module loaded and no context made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any output. If drawing got through, DrawOneFrame would exit with
    // 0, which EXPECT_DEATH does not count as a death.
    EXPECT_DEATH(DrawOneFrame(false), "") << "drawing without SetImGuiContext did not fail";
}

TEST(PluginDeathTest, DrawingWithSetImGuiContextDraws) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DrawOneFrame(true), ::testing::ExitedWithCode(0), "drew one frame")
        << "the same frame with the host's context handed over must draw";
}

//------------------------------------------------------------------------------
// [SECTION] PluginBeforeLoad
//------------------------------------------------------------------------------

// Before onLoad there are no pictures and no console: a frame must neither crash nor touch them.
TEST(PluginBeforeLoad, FrameDrawsTheWindowWithoutPictures) {
    // Opens the module directly instead of through the host, so nothing calls onLoad.
    void* handle = dlopen(testsupport::ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto* getPlugin = reinterpret_cast<std::uintptr_t (*)()>(dlsym(handle, "getPlugin"));
    auto* deleteMe = reinterpret_cast<void (*)()>(dlsym(handle, "deleteMe"));
    auto& share = *reinterpret_cast<std::shared_ptr<BakkesModPlugin>*>(getPlugin());
    auto* window = dynamic_cast<BakkesMod::Plugin::PluginWindow*>(share.get());
    auto* settings = dynamic_cast<BakkesMod::Plugin::PluginSettingsWindow*>(share.get());
    ASSERT_NE(window, nullptr);

    ImGuiContext* context = testsupport::MakeBareContext();
    for (int frame = 0; frame < 2; ++frame) {
        ImGui::NewFrame();
        window->SetImGuiContext(reinterpret_cast<std::uintptr_t>(context));
        // windowOpen is false: the frame would ask to close, with nobody to ask yet.
        window->Render();
        // The settings page needs an open window to draw into, here in place of the host's.
        ImGui::Begin("Plugins");
        settings->SetImGuiContext(reinterpret_cast<std::uintptr_t>(context));
        settings->RenderSettings();
        ImGui::End();
        ImGui::Render();
    }
    // Owned by the context and valid from Render to the next NewFrame, so it is read before the
    // context is destroyed.
    const ImDrawData* data = ImGui::GetDrawData();
    bool sawOverlay = false;
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        // A window's draw list carries the window's name; the other windows' lists are not the
        // overlay's and are skipped.
        if (std::string(list->_OwnerName) != "InputCompass") {
            continue;
        }
        sawOverlay = true;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Text and plain shapes both draw with the font atlas texture, so a command with any
            // other texture would be a picture.
            EXPECT_EQ(cmd.TextureId, ImGui::GetIO().Fonts->TexID) << "no picture drawn";
        }
    }
    // Without this, the loop would pass even if no overlay had been drawn.
    EXPECT_TRUE(sawOverlay);
    ImGui::DestroyContext(context);
    // Destroys the plugin while its code is still mapped; after this `share`, `window` and
    // `settings` refer to nothing. Closing the module first would leave the destructor without its
    // code.
    deleteMe();
    dlclose(handle);
}

}  // namespace
