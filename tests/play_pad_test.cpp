// The game controller of `hostsim play`, driven by SDL's virtual joysticks through SDL's real
// game-controller layer: no window and no pad needed. Each stick value is followed the way the
// session takes it, into the game's input and out as the play log's stick line.

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/PlayCar.h"
#include "app/PlayLog.h"
#include "backends/WindowInput.h"
#include "backends/sdl2/PlayInput.h"
#include "backends/sdl2/PlayPad.h"

namespace {

namespace fs = std::filesystem;
using hostsim::GameState;
using hostsim::play::Intent;
using hostsim::play::PlayPad;
using hostsim::play::Stick;

// The range of an SDL axis is not symmetric: it reaches one step further on the negative side,
// which is up or left on a stick.
constexpr Sint16 kFull = 32767;
constexpr Sint16 kFullNegative = -32768;

// A pad as SDL would see a real one: every standard button and axis, mapped as a game controller.
class VirtualPad {
public:
    // If SDL refuses the device, joystick_ stays null and nothing is thrown; a test has to ask
    // Attached() before it uses the pad.
    explicit VirtualPad(const char* name) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // With every bit set, SDL maps button i to SDL_GameControllerButton i, and axes alike.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1u;
        // The same mask as for the buttons: a one for each axis, so n axes give the lowest n bits.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1u;
        desc.name = name;
        // The result is a device index, or negative on failure. It is turned into a handle at
        // once, because indexes shift when joysticks come and go while a handle stays with its
        // device.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            joystick_ = SDL_JoystickOpen(index);
        }
    }
    ~VirtualPad() { Detach(); }
    // The object owns the SDL handle and the virtual device behind it; a copy would close and
    // detach them a second time.
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool Attached() const { return joystick_ != nullptr; }

    // SDL only notes the new value here and passes it on at its next joystick update. Nothing is
    // seen by the pad under test until Pump() has run; the same holds for buttons.
    void Axis(SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(joystick_, axis, value);
    }
    void Stick(Sint16 x, Sint16 y) {
        Axis(SDL_CONTROLLER_AXIS_LEFTX, x);
        Axis(SDL_CONTROLLER_AXIS_LEFTY, y);
    }
    void Button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }

    void Detach() {
        // Makes a second call harmless: tests detach by hand, and the destructor calls this again.
        if (joystick_ == nullptr) {
            return;
        }
        // The device index of a virtual joystick is its place among all joysticks now.
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        // The instance id had to be read before this, since the handle is gone once closed. The id
        // stays the same for the device and finds its present index below.
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == id) {
                // Detaching renumbers the devices, so the loop must not go on with its old index.
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }

private:
    SDL_Joystick* joystick_ = nullptr;
};

// Starts SDL and a log for each test and joins the real PlayPad to them. Pads made in a test body
// are destroyed before TearDown runs, so they detach while SDL is still up.
class PlayPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only virtual pads: nothing this machine has plugged in may take part.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        // SDL reads hints like these while its joystick layer starts, so they are set before
        // SDL_Init.
        SDL_SetHint(SDL_HINT_JOYSTICK_RAWINPUT, "0");
        // There is no window to hold the focus, and without this hint SDL holds back joystick
        // input from a program in the background.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0)
            << "SDL's game-controller layer does not start: " << SDL_GetError();
        logPath_ = fs::temp_directory_path() /
                   ("play_pad_test_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        // The log appends, so a file left behind would add its lines to this run's. The process id
        // and the test's name keep tests that run side by side apart.
        fs::remove(logPath_);
        ASSERT_TRUE(log_.Open(logPath_));
    }
    void TearDown() override {
        // The pad gives up its SDL handle before SDL_Quit ends the layer that the handle belongs
        // to.
        pad_.Close();
        SDL_Quit();
        fs::remove(logPath_);
    }

    // Lets SDL deliver what happened to the pads, as the session's loop does each frame.
    std::vector<Intent> Pump() {
        std::vector<Intent> intents;
        SDL_Event event;
        // Runs until the queue is empty, so one call covers all that a test has done to the pads
        // since the last one.
        while (SDL_PollEvent(&event) != 0) {
            if (const Intent intent = pad_.HandleEvent(event); intent != Intent::None) {
                intents.push_back(intent);
            }
        }
        return intents;
    }

    // The stick the session would post with no key held and no drag, as the game's log line
    // shows it.
    std::string GameStick() const {
        // The empty context means that the keyboard is free, and noKeys_ that nothing is held, so
        // only the pad can move the stick.
        const Stick stick = input_.CurrentStick(noKeys_, {}, pad_.Connected(), pad_.CurrentStick());
        GameState before;
        before.input.Pitch = 0.5f;  // anything the stick cannot give, so a line always comes
        GameState after;
        hostsim::play::ApplyStick(stick, after.input);
        const std::vector<std::string> lines = hostsim::play::GameChanges(before, after);
        // The stick line comes last in what GameChanges returns, so back() picks it out.
        return lines.empty() ? std::string("no stick line") : lines.back();
    }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        // log_ still has the file open at this point, so a line shows up here only if the log has
        // already written it out.
        std::ifstream in(logPath_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    fs::path logPath_;
    hostsim::play::PlayLog log_;
    // Declared after log_, which its callback writes to: members are destroyed in reverse order,
    // so the log outlives the pad.
    PlayPad pad_{[this](const std::string& line) { log_.Line(line); }};
    hostsim::play::PlayInput input_;
    Uint8 noKeys_[SDL_NUM_SCANCODES] = {};
};

TEST_F(PlayPadTest, AttachedPadIsFoundAndLogged) {
    EXPECT_FALSE(pad_.Connected());
    VirtualPad pad("Test pad one");
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    // Attaching only queues SDL's device event; PlayPad opens the pad when Pump() hands that event
    // over.
    Pump();
    EXPECT_TRUE(pad_.Connected()) << "an attached game controller was not opened";
    EXPECT_EQ(pad_.Name(), "Test pad one");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"pad connected: Test pad one"})
        << "the play log does not say that the pad was found";
}

TEST_F(PlayPadTest, LeftStickGivesTheGameUpNegativeAndRightPositive) {
    VirtualPad pad("Test pad one");
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    Pump();
    ASSERT_TRUE(pad_.Connected());
    struct Case {
        const char* direction;
        Sint16 x, y;
        const char* game;
    };
    // Both ends of an axis print as a full 1.000, although the negative one is a step longer.
    // 16384 / 32767 is 0.500015, which three decimals show as 0.500.
    const Case cases[] = {
        {"centre", 0, 0, "stick V +0.000 H +0.000"},
        {"up", 0, kFullNegative, "stick V -1.000 H +0.000"},
        {"down", 0, kFull, "stick V +1.000 H +0.000"},
        {"left", kFullNegative, 0, "stick V +0.000 H -1.000"},
        {"right", kFull, 0, "stick V +0.000 H +1.000"},
        {"up and right, half way", 16384, -16384, "stick V -0.500 H +0.500"},
    };
    for (const Case& c : cases) {
        pad.Stick(c.x, c.y);
        Pump();
        EXPECT_EQ(GameStick(), c.game) << "pad stick pushed " << c.direction;
    }
}

TEST_F(PlayPadTest, AJumpsAndBLands) {
    VirtualPad pad("Test pad one");
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    Pump();
    ASSERT_TRUE(pad_.Connected());
    struct Case {
        SDL_GameControllerButton button;
        std::vector<Intent> intents;
        const char* what;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, {Intent::Jump}, "A does not jump"},
        {SDL_CONTROLLER_BUTTON_B, {Intent::Land}, "B does not land"},
        {SDL_CONTROLLER_BUTTON_X, {}, "X does something"},
        {SDL_CONTROLLER_BUTTON_Y, {}, "Y does something"},
    };
    for (const Case& c : cases) {
        pad.Button(c.button, true);
        EXPECT_EQ(Pump(), c.intents) << c.what;
        // Let go before the next row, which also shows that only the press makes an intent.
        pad.Button(c.button, false);
        EXPECT_EQ(Pump(), std::vector<Intent>{}) << "letting go of a button does something";
    }
}

TEST_F(PlayPadTest, DetachFallsBackToKeysAndCentresTheStick) {
    VirtualPad pad("Test pad one");
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    Pump();
    // Pushed off centre before the pad goes, so a value left over from it would show up below.
    pad.Stick(kFull, kFullNegative);
    Pump();
    ASSERT_EQ(GameStick(), "stick V -1.000 H +1.000");

    pad.Detach();
    Pump();
    EXPECT_FALSE(pad_.Connected()) << "the pad is still in use after it went";
    EXPECT_EQ(pad_.Name(), "");
    EXPECT_EQ(GameStick(), "stick V +0.000 H +0.000") << "the stick stays where the pad left it";
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"pad connected: Test pad one", "pad disconnected"}));

    // The keyboard drives the stick again.
    Uint8 keys[SDL_NUM_SCANCODES] = {};
    // The A key is left, so the horizontal axis goes to -1.
    keys[SDL_SCANCODE_A] = 1;
    EXPECT_EQ(input_.CurrentStick(keys, {}, pad_.Connected(), pad_.CurrentStick()),
              (Stick{0.0f, -1.0f}))
        << "held keys do not steer once the pad is gone";
}

TEST_F(PlayPadTest, FirstPadKeepsTheStickUntilItGoes) {
    VirtualPad first("Test pad one");
    ASSERT_TRUE(first.Attached()) << SDL_GetError();
    Pump();
    VirtualPad second("Test pad two");
    ASSERT_TRUE(second.Attached()) << SDL_GetError();
    Pump();
    EXPECT_EQ(pad_.Name(), "Test pad one") << "a second pad took over from the one in use";

    // The second pad's stick and its A button stay as they are set here until after the first pad
    // has gone.
    second.Stick(kFull, 0);
    second.Button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Pump(), std::vector<Intent>{}) << "the second pad's A jumps";
    EXPECT_EQ(GameStick(), "stick V +0.000 H +0.000") << "the second pad's stick steers";
    first.Stick(0, kFullNegative);
    Pump();
    EXPECT_EQ(GameStick(), "stick V -1.000 H +0.000") << "the first pad's stick does not steer";

    // The first goes: the second, still connected, takes over with its stick where it is.
    first.Detach();
    Pump();
    EXPECT_EQ(pad_.Name(), "Test pad two") << "the remaining pad did not take over";
    // The stick was pushed before this pad took over and has not moved since, so its position must
    // be read from the pad, not awaited as a new motion event.
    EXPECT_EQ(GameStick(), "stick V +0.000 H +1.000");
    second.Button(SDL_CONTROLLER_BUTTON_A, false);
    Pump();
    // B was not held during the change, so this is a fresh press that the new pad has to report.
    second.Button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(Pump(), std::vector<Intent>{Intent::Land}) << "the pad that took over cannot land";

    second.Detach();
    Pump();
    EXPECT_FALSE(pad_.Connected());
    // The second pad is logged when it takes over, not when it is plugged in: its line comes after
    // the first one's "pad disconnected".
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"pad connected: Test pad one", "pad disconnected",
                                        "pad connected: Test pad two", "pad disconnected"}));
}

}  // namespace
