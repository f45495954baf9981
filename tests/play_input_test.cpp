// The controls of `hostsim play` without a window: stick maths, the car model, the play log, the
// SDL key mapping, and the input that turns SDL events into intents, ImGui input and the stick.
// The events are made here, as SDL would deliver them.

// [SECTION] Helpers
// [SECTION] PlayControls
// [SECTION] PlayCarModel
// [SECTION] PlayKeys
// [SECTION] PlayInput

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/PlayCar.h"
#include "app/PlayLog.h"
#include "backends/PlayWindow.h"
#include "backends/WindowInput.h"
#include "backends/sdl2/PlayInput.h"
#include "backends/sdl2/PlayKeys.h"
#include "backends/sdl2/SdlPlayWindow.h"
#include "host/Host.h"
#include "support/TestSupport.h"

namespace {

//------------------------------------------------------------------------------
// [SECTION] Helpers
//------------------------------------------------------------------------------

namespace fs = std::filesystem;
using hostsim::CarPresence;
using hostsim::GameMode;
using hostsim::GameState;
using hostsim::InputState;
using hostsim::play::CarModel;
using hostsim::play::Intent;
using hostsim::play::KeyContext;
using hostsim::play::PlayInput;
using hostsim::play::Stick;

// ---------------------------------------------------------------------------------------------
// The controls, without a window
// ---------------------------------------------------------------------------------------------

//------------------------------------------------------------------------------
// [SECTION] PlayControls
//------------------------------------------------------------------------------

TEST(PlayControls, PadAxisScalesToUnitAndClamps) {
    EXPECT_FLOAT_EQ(hostsim::play::AxisValue(0), 0.0f);
    EXPECT_FLOAT_EQ(hostsim::play::AxisValue(32767), 1.0f);
    // SDL's most negative value is one step past -32767: still full deflection, no further.
    EXPECT_FLOAT_EQ(hostsim::play::AxisValue(-32768), -1.0f);
    EXPECT_FLOAT_EQ(hostsim::play::AxisValue(-32767), -1.0f);
    // 16384 / 32767 is 0.500015 and -8192 / 32767 is -0.250008, so the half and quarter positions
    // miss the round number slightly; the tolerance of 1e-4 covers that.
    EXPECT_NEAR(hostsim::play::AxisValue(16384), 0.5f, 1e-4f);
    EXPECT_NEAR(hostsim::play::AxisValue(-8192), -0.25f, 1e-4f);
}

// The four flags stand for up, down, left and right, in that order, and a Stick lists its vertical
// part before its horizontal one. Swapping either order would turn the car the wrong way without
// failing to compile.
TEST(PlayControls, KeysGiveFullDeflectionWithTheGamesSigns) {
    using hostsim::play::KeyStick;
    // Up is negative on the vertical axis, right positive on the horizontal one.
    EXPECT_EQ(KeyStick(true, false, false, false), (Stick{-1.0f, 0.0f}));
    EXPECT_EQ(KeyStick(false, true, false, false), (Stick{1.0f, 0.0f}));
    EXPECT_EQ(KeyStick(false, false, true, false), (Stick{0.0f, -1.0f}));
    EXPECT_EQ(KeyStick(false, false, false, true), (Stick{0.0f, 1.0f}));
    EXPECT_EQ(KeyStick(true, false, false, true), (Stick{-1.0f, 1.0f}));
    EXPECT_EQ(KeyStick(false, true, true, false), (Stick{1.0f, -1.0f}));
    // Opposite keys cancel on their own axis, -1 + 1 = 0, so neither of the two wins by being
    // looked at first.
    EXPECT_EQ(KeyStick(true, true, false, false), (Stick{}));
    EXPECT_EQ(KeyStick(true, true, true, true), (Stick{}));
    EXPECT_EQ(KeyStick(false, false, false, false), (Stick{}));
}

// The arguments are the horizontal distance, the vertical distance and the distance that means
// full deflection. The result has the axes the other way round, because a Stick starts with the
// vertical one.
TEST(PlayControls, MouseDragActsLikeAStick) {
    using hostsim::play::DragStick;
    // Dragging up pushes the stick up: negative vertical.
    EXPECT_EQ(DragStick(0.0f, -50.0f, 100.0f), (Stick{-0.5f, 0.0f}));
    EXPECT_EQ(DragStick(25.0f, 0.0f, 100.0f), (Stick{0.0f, 0.25f}));
    // Each axis is clamped by itself: 300 / 100 = 3 becomes 1 on the vertical axis, and -400 / 100
    // = -4 becomes -1 on the horizontal one.
    EXPECT_EQ(DragStick(-400.0f, 300.0f, 100.0f), (Stick{1.0f, -1.0f}));
    // A range of zero has to give a centred stick instead of a division by zero.
    EXPECT_EQ(DragStick(40.0f, 40.0f, 0.0f), (Stick{}));
}

// Each of the drag and the pad comes with a flag that tells whether it is in use. The keys have no
// flag: a centred key stick counts as no key held.
TEST(PlayControls, HeldKeysWinOverTheDragAndTheDragOverThePad) {
    using hostsim::play::ChooseStick;
    const Stick keys{-1.0f, 0.0f};
    const Stick drag{0.0f, 0.5f};
    const Stick pad{0.25f, -0.75f};
    EXPECT_EQ(ChooseStick(keys, true, drag, true, pad), keys);
    EXPECT_EQ(ChooseStick(Stick{}, true, drag, true, pad), drag);
    // The flag decides, not the value: the drag is still off centre here, but with its flag false
    // the pad steers. The next check does the same to the pad, which leaves the centre.
    EXPECT_EQ(ChooseStick(Stick{}, false, drag, true, pad), pad);
    EXPECT_EQ(ChooseStick(Stick{}, false, drag, false, pad), Stick{});
    // A drag held at the centre still holds the stick at the centre.
    EXPECT_EQ(ChooseStick(Stick{}, true, Stick{}, true, pad), Stick{});
}

TEST(PlayControls, CarKeyCyclesPresentAbsentNull) {
    using hostsim::play::NextCar;
    // Three presses lead back to where they began, so a single key reaches each of the three
    // states.
    EXPECT_EQ(NextCar(CarPresence::Present), CarPresence::Absent);
    EXPECT_EQ(NextCar(CarPresence::Absent), CarPresence::Null);
    EXPECT_EQ(NextCar(CarPresence::Null), CarPresence::Present);
}

//------------------------------------------------------------------------------
// [SECTION] PlayCarModel
//------------------------------------------------------------------------------

TEST(PlayCarModel, JumpTakesOffThenSpendsTheFlipOnce) {
    // A new car stands on the ground with its flip ready; the rest of the test depends on that
    // start.
    CarModel car;
    EXPECT_FALSE(car.Airborne());
    EXPECT_TRUE(car.HasFlip());

    // Taking off does not cost the flip. Only the second press, made while airborne, spends it.
    EXPECT_EQ(car.Jump(10.0), CarModel::Event::TookOff);
    EXPECT_TRUE(car.Airborne());
    EXPECT_TRUE(car.HasFlip());

    EXPECT_EQ(car.Jump(10.2), CarModel::Event::Flipped);
    EXPECT_TRUE(car.Airborne());
    EXPECT_FALSE(car.HasFlip());

    // A third press in the same flight reports nothing, since the flip is gone until the car
    // lands.
    EXPECT_EQ(car.Jump(10.3), CarModel::Event::None);
    EXPECT_FALSE(car.HasFlip());
}

TEST(PlayCarModel, LandsAfterASecondInTheAirWithTheFlipBack) {
    CarModel car;
    ASSERT_EQ(car.Jump(5.0), CarModel::Event::TookOff);
    ASSERT_EQ(car.Jump(5.5), CarModel::Event::Flipped);
    // Time since take-off counts, not since the flip.
    EXPECT_EQ(car.Update(5.0 + CarModel::kAirSeconds * 0.9), CarModel::Event::None);
    EXPECT_TRUE(car.Airborne());
    // The limit is inclusive: with the take-off at 5.0, the car is down at exactly 5.0 +
    // kAirSeconds. Counted from the flip at 5.5 it would still be flying here.
    EXPECT_EQ(car.Update(5.0 + CarModel::kAirSeconds), CarModel::Event::Landed);
    EXPECT_FALSE(car.Airborne());
    EXPECT_TRUE(car.HasFlip());
    // Landed is reported once, by the update that brings the car down. Later updates on the ground
    // stay quiet, however much time has passed.
    EXPECT_EQ(car.Update(100.0), CarModel::Event::None);
    // On the ground again: the next jump takes off anew.
    EXPECT_EQ(car.Jump(100.0), CarModel::Event::TookOff);
}

// `play --sync` times the car in frames, frame n at n / 60 s: the landing must come exactly 60
// frames after the take-off whatever frame that was, or a replay could land a frame apart.
TEST(PlayCarModel, OnAClockOfFramesLandsSixtyFramesAfterTakeOff) {
    // 1/60 has no exact binary form, so the gap between k * kFrame and (k + 60) * kFrame can come
    // out a hair under or over one second, depending on k. A plain comparison of that gap with one
    // second would land some take-offs a frame late.
    constexpr double kFrame = 1.0 / 60.0;
    int wrong = 0;
    // Rounding differs from one start to the next, so many are tried: 100000 frames are about 28
    // minutes at 60 frames a second. Five failures end the loop, which keeps a broken rule from
    // flooding the output.
    for (long k = 0; k < 100000 && wrong < 5; ++k) {
        CarModel car;
        ASSERT_EQ(car.Jump(static_cast<double>(k) * kFrame), CarModel::Event::TookOff);
        // Frame k + 59 is the last one on which the car must still be in the air, so an event here
        // means that it landed too soon.
        const bool early =
            car.Update(static_cast<double>(k + 59) * kFrame) != CarModel::Event::None;
        // Skipped when the car has already landed: the second update would then return None and
        // the same take-off would be called late as well.
        const bool late =
            !early && car.Update(static_cast<double>(k + 60) * kFrame) != CarModel::Event::Landed;
        if (early || late) {
            ++wrong;
            ADD_FAILURE() << "a take-off at frame " << k << " lands " << (early ? "early" : "late");
        }
    }
}

TEST(PlayCarModel, LandingOnRequestGivesTheFlipBack) {
    CarModel car;
    // Asking a car on the ground to land is no event, so pressing the key twice does not report a
    // second landing.
    EXPECT_EQ(car.Land(), CarModel::Event::None);
    ASSERT_EQ(car.Jump(1.0), CarModel::Event::TookOff);
    ASSERT_EQ(car.Jump(1.1), CarModel::Event::Flipped);
    // Land takes no time: it ends the flight at once, without waiting for kAirSeconds to pass.
    EXPECT_EQ(car.Land(), CarModel::Event::Landed);
    EXPECT_FALSE(car.Airborne());
    EXPECT_TRUE(car.HasFlip());
    EXPECT_EQ(car.Land(), CarModel::Event::None);
}

// GameChanges compares two states and returns one line for each thing that differs, with the new
// value only. The order is fixed (mode, car, flip, stick), which the stick lines in
// play_pad_test.cpp rely on by taking the last entry.
TEST(PlayControls, GameChangesNameWhatChanged) {
    GameState before;
    EXPECT_TRUE(hostsim::play::GameChanges(before, before).empty());

    GameState after = before;
    EXPECT_TRUE(hostsim::play::GameChanges(before, after).empty());

    after.mode = GameMode::Match;
    after.car = CarPresence::Null;
    after.hasFlip = false;
    after.input.Pitch = -1.0f;
    after.input.Yaw = 0.5f;
    // Pitch is printed as V and Yaw as H. The two share one line, each with a sign and three
    // decimals, so 0.5 reads +0.500.
    EXPECT_EQ(
        hostsim::play::GameChanges(before, after),
        (std::vector<std::string>{"mode match", "car null", "flip no", "stick V -1.000 H +0.500"}));
    // The way back shows the values of a default GameState, and that a stick returning to the
    // centre is a change worth a line, written with a plus sign.
    EXPECT_EQ(hostsim::play::GameChanges(after, before),
              (std::vector<std::string>{"mode freeplay", "car present", "flip yes",
                                        "stick V +0.000 H +0.000"}));
}

TEST(PlayControls, PlayLogAppendsLines) {
    const testsupport::TestDir dir("play-log");
    const fs::path path = dir / "play.log";
    {
        // The block ends the first log's life before the second one opens the same path. Opening
        // must add to what is there: if it emptied the file, only "second" would be left.
        hostsim::play::PlayLog log;
        ASSERT_TRUE(log.Open(path));
        log.Line("first");
    }
    {
        hostsim::play::PlayLog log;
        ASSERT_TRUE(log.Open(path));
        log.Line("second");
    }
    // Read back only after both logs are gone, so nothing can still be waiting in their buffers.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "first\nsecond\n");

    // An empty path means that no log is wanted: opening succeeds, yet nothing is open. Callers
    // can therefore treat false as a real failure.
    hostsim::play::PlayLog off;
    EXPECT_TRUE(off.Open({}));
    EXPECT_FALSE(off.IsOpen());
}

TEST(PlayControls, KeyHelpTellsHowToOpenTheOverlay) {
    const std::string help = hostsim::PlayKeyHelp();
    // Only the parts a player needs are looked for, so the wording around them may change freely.
    EXPECT_NE(help.find("togglemenu InputCompass"), std::string::npos);
    EXPECT_NE(help.find("F2"), std::string::npos);
    EXPECT_NE(help.find("F1"), std::string::npos);
    EXPECT_NE(help.find("quit"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The SDL key mapping
// ---------------------------------------------------------------------------------------------

//------------------------------------------------------------------------------
// [SECTION] PlayKeys
//------------------------------------------------------------------------------

TEST(PlayKeys, SdlKeysUseTheHostsNamesAndIndexes) {
    // One row for each key: the name that the host uses for it, or null for a key that ImGui is
    // not to hear about as a key.
    struct Case {
        SDL_Keycode key;
        const char* name;  // null: ImGui is not told about it
    };
    // Both Enter keys share the name "enter", and so a single index. F1 and the backquote are
    // among the keys without a name; as the intent table further down shows, they work the
    // window's own panels.
    const Case cases[] = {
        {SDLK_TAB, "tab"},
        {SDLK_LEFT, "left"},
        {SDLK_RIGHT, "right"},
        {SDLK_UP, "up"},
        {SDLK_DOWN, "down"},
        {SDLK_HOME, "home"},
        {SDLK_END, "end"},
        {SDLK_DELETE, "delete"},
        {SDLK_BACKSPACE, "backspace"},
        {SDLK_SPACE, "space"},
        {SDLK_RETURN, "enter"},
        {SDLK_KP_ENTER, "enter"},
        {SDLK_ESCAPE, "escape"},
        {SDLK_PERIOD, "period"},
        {SDLK_MINUS, "minus"},
        {SDLK_a, "a"},
        {SDLK_z, "z"},
        {SDLK_0, "0"},
        {SDLK_9, "9"},
        {SDLK_F1, nullptr},
        {SDLK_LSHIFT, nullptr},
        {SDLK_BACKQUOTE, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        // The two lookups must agree on a hidden key: no name and index -1. An index without a
        // name would still mark the key as held in ImGui.
        if (c.name == nullptr) {
            EXPECT_EQ(hostsim::play::KeyNameOf(c.key), nullptr)
                << "a key ImGui must not see has a name";
            EXPECT_EQ(hostsim::play::KeyIndexOf(c.key), -1)
                << "a key ImGui must not see has an index";
            continue;
        }
        ASSERT_NE(hostsim::play::KeyNameOf(c.key), nullptr) << "the key has no host name";
        EXPECT_STREQ(hostsim::play::KeyNameOf(c.key), c.name);
        EXPECT_GE(hostsim::play::KeyIndexOf(c.key), 0);
        // Compared with the host's own table, not with a number written here, so the indexes may
        // be changed as long as both sides follow.
        EXPECT_EQ(hostsim::play::KeyIndexOf(c.key), hostsim::Host::KeyIndex(c.name))
            << "the window and the host disagree on the key's io.KeysDown index";
    }
}

// ---------------------------------------------------------------------------------------------
// Events into intents
// ---------------------------------------------------------------------------------------------

// `mod`: the modifiers as SDL leaves them after this key event.
SDL_Event Key(SDL_Keycode key, bool down = true, int repeat = 0, Uint16 mod = KMOD_NONE) {
    // SDL_Event is a union, so it is zeroed before the fields are filled in; whatever a test
    // leaves unset then reads as 0 and not as leftover bytes.
    SDL_Event event{};
    event.key.keysym.mod = mod;
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.type = event.type;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = static_cast<Uint8>(repeat);
    event.key.keysym.sym = key;
    return event;
}

SDL_Event Text(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event holds its text in a small fixed array. SDL_strlcpy cuts longer text to fit and
    // ends it with a zero, so the strings given here have to be short.
    SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
    return event;
}

// A button event carries its own pointer position, so a click can tell where it happened without a
// motion event before it.
SDL_Event MouseButton(Uint8 button, bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

SDL_Event MouseMotion(int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

SDL_Event Window(SDL_WindowEventID what) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    // SDL stores the kind of window event in a single byte, hence the cast from the enum.
    event.window.event = static_cast<Uint8>(what);
    return event;
}

// Who has the keyboard. The first flag is set while the console is open, the second once its field
// takes the typing, the third while some other text field does. With none set, keys go to play's
// own controls.
constexpr KeyContext kFree{};
constexpr KeyContext kConsole{true, true, false};
constexpr KeyContext kWidget{false, false, true};

//------------------------------------------------------------------------------
// [SECTION] PlayInput
//------------------------------------------------------------------------------

TEST(PlayInput, EventsBecomeIntentsWhereTheKeyboardGoes) {
    // One event, the context it arrives in and the intent expected from it; the reason is compared
    // only where the intent is Quit.
    struct Case {
        const char* what;
        SDL_Event event;
        KeyContext context;
        Intent intent;
        const char* quitReason;  // for Quit
    };
    // F1, F2 and F6 type no character, so they work while a field has the keyboard. The backquote,
    // letters, digits and space do type one and are left to the field, except that the backquote
    // still closes the console. Escape depends on the context: it quits, closes the console, or is
    // left to the text field. Repeats and releases of space give no intent, so holding it does not
    // jump again.
    const Case cases[] = {
        {"F1", Key(SDLK_F1), kFree, Intent::ToggleHelp, ""},
        {"F1 while typing", Key(SDLK_F1), kConsole, Intent::ToggleHelp, ""},
        {"F2", Key(SDLK_F2), kWidget, Intent::ToggleSettings, ""},
        {"F6", Key(SDLK_F6), kFree, Intent::ToggleConsole, ""},
        {"F6 in the console", Key(SDLK_F6), kConsole, Intent::ToggleConsole, ""},
        {"backquote", Key(SDLK_BACKQUOTE), kFree, Intent::ToggleConsole, ""},
        {"backquote in the console", Key(SDLK_BACKQUOTE), kConsole, Intent::ToggleConsole, ""},
        {"backquote in a text field", Key(SDLK_BACKQUOTE), kWidget, Intent::None, ""},
        {"escape", Key(SDLK_ESCAPE), kFree, Intent::Quit, "escape"},
        {"escape in the console", Key(SDLK_ESCAPE), kConsole, Intent::CloseConsole, ""},
        {"escape in a text field", Key(SDLK_ESCAPE), kWidget, Intent::None, ""},
        {"q", Key(SDLK_q), kFree, Intent::Quit, "q"},
        {"q in the console", Key(SDLK_q), kConsole, Intent::None, ""},
        {"space", Key(SDLK_SPACE), kFree, Intent::Jump, ""},
        {"space held (repeat)", Key(SDLK_SPACE, true, 1), kFree, Intent::None, ""},
        {"space released", Key(SDLK_SPACE, false), kFree, Intent::None, ""},
        {"space in a text field", Key(SDLK_SPACE), kWidget, Intent::None, ""},
        {"l", Key(SDLK_l), kFree, Intent::Land, ""},
        {"1", Key(SDLK_1), kFree, Intent::Freeplay, ""},
        {"2", Key(SDLK_2), kFree, Intent::Training, ""},
        {"3", Key(SDLK_3), kFree, Intent::Match, ""},
        {"3 in the console", Key(SDLK_3), kConsole, Intent::None, ""},
        {"c", Key(SDLK_c), kFree, Intent::NextCar, ""},
        {"c in a text field", Key(SDLK_c), kWidget, Intent::None, ""},
        {"an arrow (the stick reads it held)", Key(SDLK_UP), kFree, Intent::None, ""},
        {"the window closes", Window(SDL_WINDOWEVENT_CLOSE), kFree, Intent::Quit, "window closed"},
        {"an interrupt", SDL_Event{SDL_QUIT}, kConsole, Intent::Quit, "quit requested"},
        {"a click", MouseButton(SDL_BUTTON_LEFT, true, 5, 5), kFree, Intent::None, ""},
    };
    for (const Case& c : cases) {
        // A new input for each row, so that a key held or a character to be swallowed in one row
        // cannot affect the next.
        PlayInput input;
        EXPECT_EQ(input.HandleEvent(c.event, c.context), c.intent) << c.what;
        if (c.intent == Intent::Quit) {
            EXPECT_STREQ(input.QuitReason(), c.quitReason) << c.what;
        }
    }
}

TEST(PlayInput, TextGoesToTheFieldThatHasTheKeyboard) {
    {
        PlayInput input;
        InputState state;
        // The bytes C3 A9 are the UTF-8 form of U+00E9, so three bytes arrive as two characters.
        input.HandleEvent(Text("h\xC3\xA9"), kFree);
        // Bad bytes follow the host's one policy: each ill-formed sequence is U+FFFD.
        input.HandleEvent(Text("\xFF!"), kFree);
        input.Apply(state, kFree);
        EXPECT_EQ(state.text, U"h\u00E9\uFFFD!") << "typed text does not reach ImGui as typed";
        // Cleared by hand, so that an empty string after the second Apply proves that the first
        // one used up the pending text.
        state.text.clear();
        input.Apply(state, kFree);
        EXPECT_EQ(state.text, U"") << "text is typed twice";
    }
    {
        // The console has just opened; its field takes the keyboard a frame later.
        PlayInput input;
        InputState state;
        // Open, but its field does not have the keyboard yet. Text that arrives in this state has
        // to wait, or the first letters typed would go nowhere.
        const KeyContext opening{true, false, false};
        input.HandleEvent(Text("tog"), opening);
        input.Apply(state, opening);
        EXPECT_EQ(state.text, U"")
            << "text for the console went to ImGui before its field was ready";
        // The field is ready now: "tog", held since the frame before, must come out ahead of
        // "gle".
        input.HandleEvent(Text("gle"), kConsole);
        input.Apply(state, kConsole);
        EXPECT_EQ(state.text, U"toggle") << "text held for the console is lost or out of order";
    }
    {
        PlayInput input;
        InputState state;
        const KeyContext opening{true, false, false};
        input.HandleEvent(Text("lost"), opening);
        input.DropConsoleText();
        // Applied with the console's field ready, the very context that would let held text
        // through, so the empty result is due to DropConsoleText.
        input.Apply(state, kConsole);
        EXPECT_EQ(state.text, U"") << "text held for a console that closed came back";
    }
    {
        // The backquote that opens the console must not be typed into it; the next one is.
        PlayInput input;
        InputState state;
        // SDL reports such a key press twice, as a key event and as the text it types. The key
        // event opens the console, and the text that follows it is to be swallowed.
        EXPECT_EQ(input.HandleEvent(Key(SDLK_BACKQUOTE), kFree), Intent::ToggleConsole);
        input.HandleEvent(Text("`"), kConsole);
        // Only one backquote is swallowed for each press that toggles the console; this second one
        // is meant as text and gets through.
        input.HandleEvent(Text("`"), kConsole);
        input.Apply(state, kConsole);
        EXPECT_EQ(state.text, U"`")
            << "the console key's own character was typed, or the next lost";
    }
}

// What a recording takes down, frame by frame: ImGui sees every key and character (the console's
// field needs them), the plugin's share leaves out those that went to play's console.
TEST(PlayInput, WhatGoesToThePlaysConsoleIsNotThePluginsInput) {
    // Looked up by name, so the rows below do not depend on the numbers that the host gives its
    // keys.
    const int right = hostsim::Host::KeyIndex("right");
    const int one = hostsim::Host::KeyIndex("1");
    const int enter = hostsim::Host::KeyIndex("enter");
    const int escape = hostsim::Host::KeyIndex("escape");
    const KeyContext opening{true, false, false};
    // What happens in one frame and what each side must see after it. Keys are listed as long as
    // they are held, so a key from an earlier row comes back until its release; the text is this
    // frame's alone.
    struct Frame {
        const char* what;
        std::vector<SDL_Event> events;
        KeyContext context;  // as the events find it
        std::vector<int> imguiKeys;
        std::u32string imguiText;
        std::vector<int> pluginKeys;
        std::u32string pluginText;
    };
    // The rows build on each other. The 1 tapped while the console opens shows in ImGui's keys for
    // that frame, but its text waits for the field and comes out with the next frame's as "12".
    // Escape goes down in the console and stays hidden from the plugin after the console has
    // closed, because a key belongs to whoever had the keyboard when it was pressed. Only a new
    // press changes that, as the last row shows for 1 even when release and press fall into one
    // frame.
    const Frame frames[] = {
        {"a key and text before the console",
         {Key(SDLK_RIGHT), Text("a")},
         kFree,
         {right},
         U"a",
         {right},
         U"a"},
        {"typed as the console opens (its field not ready)",
         {Key(SDLK_1), Key(SDLK_1, false), Text("1")},
         opening,
         {right, one},
         U"",
         {right},
         U""},
        {"into the console's field",
         {Text("2"), Key(SDLK_RETURN)},
         kConsole,
         {right, enter},
         U"12",
         {right},
         U""},
        {"the Escape that closes it",
         {Key(SDLK_RETURN, false), Key(SDLK_ESCAPE)},
         kConsole,
         {right, escape},
         U"",
         {right},
         U""},
        {"held on after it closed", {Text("b")}, kFree, {right, escape}, U"b", {right}, U"b"},
        {"let go, then pressed again without the console",
         {Key(SDLK_ESCAPE, false), Key(SDLK_RIGHT, false), Key(SDLK_RETURN)},
         kFree,
         {enter},
         U"",
         {enter},
         U""},
        {"1 pressed in the console", {Key(SDLK_1)}, kConsole, {enter, one}, U"", {enter}, U""},
        {"1 let go and pressed again once it closed, in one burst",
         {Key(SDLK_1, false), Key(SDLK_1)},
         kFree,
         {enter, one},
         U"",
         {enter, one},
         U""},
    };
    // One input and one pair of states serve all the rows, so keys and text carry over from frame
    // to frame as they do in a session.
    PlayInput input;
    InputState state;
    InputState plugin;
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.what);
        for (const SDL_Event& event : frame.events) {
            input.HandleEvent(event, frame.context);
        }
        // Emptied first, so that the text compared below is what this frame delivered.
        state.text.clear();
        input.Apply(state, frame.context);
        // The plugin's share is worked out from the state that Apply has just filled, so it comes
        // after Apply, and before EndFrame lets go of the frame's taps.
        input.PluginShare(state, plugin);
        // The order of the held keys carries no meaning, so both lists are sorted. The lambda
        // works on a copy and leaves the states as they are.
        const auto sorted = [](std::vector<int> keys) {
            std::sort(keys.begin(), keys.end());
            return keys;
        };
        EXPECT_EQ(sorted(state.keysDown), sorted(frame.imguiKeys))
            << "ImGui does not see the keys held";
        EXPECT_EQ(state.text, frame.imguiText) << "ImGui does not get the text typed";
        EXPECT_EQ(sorted(plugin.keysDown), sorted(frame.pluginKeys)) << "the plugin's keys";
        EXPECT_EQ(plugin.text, frame.pluginText) << "the plugin's text";
        // Only keys and text are divided; the pointer is passed on to the plugin unchanged.
        EXPECT_EQ(plugin.mouseX, state.mouseX);
        input.EndFrame();
    }
}

TEST(PlayInput, QuickTapsReachImGuiForOneFrame) {
    const int enter = hostsim::Host::KeyIndex("enter");
    PlayInput input;
    InputState state;
    // Pressed and released between two frames, as scripted keys and fast taps are.
    input.HandleEvent(Key(SDLK_LCTRL, true, 0, KMOD_LCTRL), kFree);
    // Ctrl is not listed among the keys: it reaches ImGui as a flag of its own, taken from the
    // modifiers of the last key event. That is why the expected list holds Enter alone.
    input.HandleEvent(Key(SDLK_RETURN, true, 0, KMOD_LCTRL), kFree);
    input.HandleEvent(Key(SDLK_RETURN, false, 0, KMOD_LCTRL), kFree);
    // No motion event comes before this click, so the pointer position checked below must be taken
    // from the button event.
    input.HandleEvent(MouseButton(SDL_BUTTON_LEFT, true, 40, 30), kFree);
    input.HandleEvent(MouseButton(SDL_BUTTON_LEFT, false, 40, 30), kFree);
    input.Apply(state, kFree);
    EXPECT_EQ(state.keysDown, std::vector<int>{enter}) << "a quick tap never reached ImGui";
    EXPECT_TRUE(state.mouseDown) << "a quick click never reached ImGui";
    EXPECT_TRUE(state.ctrl) << "Ctrl held by the last key event is not seen";
    EXPECT_EQ(state.mouseX, 40.0f);
    EXPECT_EQ(state.mouseY, 30.0f);
    // Ends the taps: Enter and the left button were let go before this, so they show for the one
    // frame and are gone in the next.
    input.EndFrame();
    input.HandleEvent(Key(SDLK_LCTRL, false), kFree);
    input.Apply(state, kFree);
    EXPECT_TRUE(state.keysDown.empty()) << "a tapped key stays down after its frame";
    EXPECT_FALSE(state.mouseDown) << "a click stays down after its frame";
    EXPECT_FALSE(state.ctrl) << "Ctrl let go is still seen";

    // Held across frames, then the window loses the keyboard: nothing stays held.
    input.HandleEvent(Key(SDLK_a, true, 0, KMOD_RCTRL), kFree);
    // EndFrame drops only what has been released. A is still down and has to survive it, and the
    // right Ctrl key sets the same flag as the left one.
    input.EndFrame();
    input.Apply(state, kFree);
    EXPECT_EQ(state.keysDown, std::vector<int>{hostsim::Host::KeyIndex("a")});
    EXPECT_TRUE(state.ctrl);
    // No release is sent for A or Ctrl here; losing the focus has to let go of both by itself.
    input.HandleEvent(Window(SDL_WINDOWEVENT_FOCUS_LOST), kFree);
    input.Apply(state, kFree);
    EXPECT_TRUE(state.keysDown.empty()) << "keys stay held after the window lost focus";
    EXPECT_FALSE(state.ctrl) << "Ctrl stays held after the window lost focus";
}

// Events that arrive between two slow frames: Ctrl, a left click at (494, 80), a move away, Ctrl
// let go, and a right button (the stick's drag).
std::vector<SDL_Event> CtrlClickBurst() {
    // The pointer moves and Ctrl goes up after the click, so a frame that takes in too many events
    // shows the press at x = 1100 or without Ctrl.
    return {
        Key(SDLK_LCTRL, true, 0, KMOD_LCTRL),
        MouseMotion(494, 80),
        MouseButton(SDL_BUTTON_LEFT, true, 494, 80),
        MouseButton(SDL_BUTTON_LEFT, false, 494, 80),
        MouseMotion(1100, 200),
        Key(SDLK_LCTRL, false),
        MouseButton(SDL_BUTTON_RIGHT, true, 1100, 200),
    };
}

// The burst fed as the session's loop feeds it: events go to the frame until it has taken a
// left-button change.
TEST(PlayInput, ABurstIsSpreadSoEachFrameShowsTheButtonWhereItChanged) {
    std::vector<SDL_Event> burst = CtrlClickBurst();
    PlayInput input;
    std::size_t next = 0;
    // What ImGui would be shown in one frame, kept for the checks after the loop.
    struct Seen {
        bool down;
        bool ctrl;
        float x;
        float y;
    };
    std::vector<Seen> frames;
    // The limit of 10 is a way out: if EndFrame did not clear FrameTookButton, no further event
    // would be taken and the loop would never end.
    while (next < burst.size() && frames.size() < 10) {
        // The flag is asked before each event, so the one that sets it still belongs to the frame.
        // Here that gives Ctrl, motion and press; then the release alone; then the motion, Ctrl up
        // and the right button.
        while (!input.FrameTookButton() && next < burst.size()) {
            input.HandleEvent(burst[next++], kFree);
        }
        // A new state for each frame, so what it shows comes from the input and not from the frame
        // before.
        InputState state;
        input.Apply(state, kFree);
        frames.push_back({state.mouseDown, state.ctrl, state.mouseX, state.mouseY});
        input.EndFrame();
    }
    ASSERT_EQ(frames.size(), 3u) << "press, release, then the rest";
    EXPECT_TRUE(frames[0].down && frames[0].ctrl) << "the press lost its button or its Ctrl";
    EXPECT_EQ(frames[0].x, 494.0f) << "the press was shown where the pointer went after it";
    EXPECT_FALSE(frames[1].down) << "the release";
    // The event for Ctrl going up is still waiting behind the release, so this frame must show
    // Ctrl held. ImGui would otherwise see a Ctrl-click end as a plain one.
    EXPECT_TRUE(frames[1].ctrl) << "Ctrl let go after the click was seen at its release";
    EXPECT_FALSE(frames[2].ctrl);
    EXPECT_EQ(frames[2].x, 1100.0f);
    EXPECT_FALSE(input.FrameTookButton()) << "a right button is the stick's drag, not a click";
}

// The same burst through SDL's queue, taken as the window takes it (NextFrameEvent): each frame
// stops at its button change and leaves the events after it queued for the next.
TEST(PlayInput, TheWindowTakesEachFrameUpToItsButtonChange) {
    // The event queue alone is enough: no window and no controller layer is started.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Starting SDL can queue events of its own. They are thrown away, because the test counts
    // events.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::vector<SDL_Event> burst = CtrlClickBurst();
    for (SDL_Event& event : burst) {
        // SDL_PushEvent returns 1 when the event was queued, 0 when a filter refused it and a
        // negative number on failure, so only 1 will do.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    // The pad is needed for the call only; its log lines go nowhere.
    hostsim::play::PlayPad pad([](const std::string&) {});
    PlayInput input;
    std::vector<std::size_t> taken;  // the events each frame took
    // Limited to 10 frames so that a queue that never runs dry cannot hang the test.
    while (taken.size() < 10) {
        std::size_t events = 0;
        // The loop has no step of its own: each call takes one event and returns false when the
        // frame has had enough or the queue is empty. The intents are gathered over the whole
        // frame.
        for (hostsim::EventIntents intents;
             hostsim::play::NextFrameEvent(input, pad, kFree, intents);) {
            ++events;
        }
        // A frame that gets nothing at all means that the queue is empty, since the button stop
        // was cleared by the last EndFrame.
        if (events == 0) {
            break;
        }
        taken.push_back(events);
        InputState state;
        input.Apply(state, kFree);
        input.EndFrame();
    }
    // Closed while SDL is still running; SDL_Quit takes down the layers that a pad's handle would
    // depend on.
    pad.Close();
    SDL_Quit();
    // 3 + 1 + 3 = 7, the whole burst: stopping at a button loses no event.
    EXPECT_EQ(taken, (std::vector<std::size_t>{3, 1, 3}))
        << "up to the press, the release, then the rest";
}

TEST(PlayInput, StickFromHeldKeysThenDragThenPad) {
    // Held keys are given as SDL reports them, one byte for each scancode, so the test can press a
    // key without a keyboard.
    Uint8 none[SDL_NUM_SCANCODES] = {};
    Uint8 up[SDL_NUM_SCANCODES] = {};
    up[SDL_SCANCODE_W] = 1;
    const Stick pad{0.25f, -0.25f};
    PlayInput input;
    EXPECT_EQ(input.CurrentStick(none, kFree, true, pad), pad) << "the pad does not steer";
    EXPECT_EQ(input.CurrentStick(none, kFree, false, pad), Stick{}) << "a pad that went steers";
    EXPECT_EQ(input.CurrentStick(up, kFree, true, pad), (Stick{-1.0f, 0.0f}))
        << "held keys do not win over the pad";
    // W is still held, but the console has the keyboard; with the pad away as well, the stick
    // stays centred.
    EXPECT_EQ(input.CurrentStick(up, kConsole, false, {}), Stick{})
        << "keys typed into the console steer the car";

    // A right-drag of half the range up and to the right.
    input.HandleEvent(MouseButton(SDL_BUTTON_RIGHT, true, 100, 100), kFree);
    // From (100, 100) to (150, 50) is 50 right and 50 up. Half deflection on both axes means that
    // full deflection takes 100 pixels, and up comes out negative.
    input.HandleEvent(MouseMotion(150, 50), kFree);
    EXPECT_EQ(input.CurrentStick(none, kFree, true, pad), (Stick{-0.5f, 0.5f}))
        << "the drag does not steer, or not with the game's signs";
    // The keys replace the drag as a whole: its horizontal 0.5 is not mixed in with W.
    EXPECT_EQ(input.CurrentStick(up, kFree, true, pad), (Stick{-1.0f, 0.0f}));
    input.HandleEvent(MouseButton(SDL_BUTTON_RIGHT, false, 150, 50), kFree);
    EXPECT_EQ(input.CurrentStick(none, kFree, true, pad), pad) << "the drag outlives the button";
}

}  // namespace
