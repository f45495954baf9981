// The SDK wrappers over the simulated game: each reaches the root (SimGame::Get) for the part it
// reads or changes, and tells the observer, when a test installed one.

#include <stb_image.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "SimGame.h"
#include "bakkesmod/wrappers/Engine/ActorWrapper.h"
#include "bakkesmod/wrappers/GameObject/CarWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "bakkesmod/wrappers/cvarmanagerwrapper.h"
#include "platform/Platform.h"

using hostsim::CarPresence;
using hostsim::GameMode;
using hostsim::SdkCall;
using hostsim::SimGame;

namespace {
void Count(SimGame& game, SdkCall call) {
    if (hostsim::SdkObserver* observer = game.Observer()) {
        observer->Called(call);
    }
}

// Builds the record's text only when an observer is installed.
template <typename What>
void Release(What&& what) {
    if (hostsim::SdkObserver* observer = SimGame::Get().Observer()) {
        observer->Released(what());
    }
}

// The one car of the simulated game; a handle to it carries this address.
int localCarRecord;
std::uintptr_t LocalCarAddress() {
    return reinterpret_cast<std::uintptr_t>(&localCarRecord);
}
}  // namespace

// ---- ObjectWrapper, ActorWrapper and the car's wrappers ----
// A handle is made and gone once, however deep its class: ActorWrapper's constructors and
// destructor count it.

ObjectWrapper::ObjectWrapper(std::uintptr_t mem) : memory_address(mem) {}

ActorWrapper::ActorWrapper(std::uintptr_t mem) : ObjectWrapper(mem) {
    Count(SimGame::Get(), SdkCall::ActorMade);
}

ActorWrapper::ActorWrapper(const ActorWrapper& other) : ObjectWrapper(other.memory_address) {
    Count(SimGame::Get(), SdkCall::ActorMade);
}

ActorWrapper& ActorWrapper::operator=(ActorWrapper rhs) {
    memory_address = rhs.memory_address;
    return *this;
}

ActorWrapper::~ActorWrapper() {
    Count(SimGame::Get(), SdkCall::ActorGone);
}

namespace {
bool IsNullActor(std::uintptr_t address) {
    return address == 0 || SimGame::Get().State().Current().car == CarPresence::Null;
}
}  // namespace

bool ActorWrapper::IsNull() {
    return IsNullActor(memory_address);
}

bool ActorWrapper::IsNull() const {
    return IsNullActor(memory_address);
}

ActorWrapper::operator bool() {
    return memory_address != 0;
}

ActorWrapper::operator bool() const {
    return memory_address != 0;
}

RBActorWrapper::RBActorWrapper(std::uintptr_t mem) : ActorWrapper(mem) {}
RBActorWrapper::RBActorWrapper(const RBActorWrapper& other) = default;
RBActorWrapper& RBActorWrapper::operator=(RBActorWrapper rhs) {
    ActorWrapper::operator=(rhs);
    return *this;
}
RBActorWrapper::~RBActorWrapper() = default;

VehicleWrapper::VehicleWrapper(std::uintptr_t mem) : RBActorWrapper(mem) {}
VehicleWrapper::VehicleWrapper(const VehicleWrapper& other) = default;
VehicleWrapper& VehicleWrapper::operator=(VehicleWrapper rhs) {
    RBActorWrapper::operator=(rhs);
    return *this;
}
VehicleWrapper::~VehicleWrapper() = default;

CarWrapper::CarWrapper(std::uintptr_t mem) : VehicleWrapper(mem) {}
CarWrapper::CarWrapper(const CarWrapper& other) = default;
CarWrapper& CarWrapper::operator=(CarWrapper rhs) {
    VehicleWrapper::operator=(rhs);
    return *this;
}
CarWrapper::~CarWrapper() = default;

unsigned long CarWrapper::HasFlip() {
    SimGame& game = SimGame::Get();
    Count(game, SdkCall::HasFlip);
    return game.State().Current().hasFlip ? 1u : 0u;
}

ControllerInput CarWrapper::GetInput() {
    SimGame& game = SimGame::Get();
    Count(game, SdkCall::GetInput);
    return hostsim::ToControllerInput(game.State().Current().input);
}

// ---- GameWrapper ----

GameWrapper::GameWrapper(std::uintptr_t owner) : owner_(owner) {}

GameWrapper::~GameWrapper() {
    Release([this] { return "GameWrapper " + std::to_string(owner_); });
}

void GameWrapper::HookEvent(std::string eventName,
                            std::function<void(std::string eventName)> callback) {
    SimGame::Get().Runtime().HookEvent(owner_, std::move(eventName), std::move(callback));
}

void GameWrapper::Execute(std::function<void(GameWrapper*)> theLambda) {
    SimGame::Get().Runtime().Execute(owner_, this, std::move(theLambda));
}

bool GameWrapper::IsInFreeplay() {
    SimGame& game = SimGame::Get();
    Count(game, SdkCall::IsInFreeplay);
    return game.State().Current().mode == GameMode::Freeplay;
}

bool GameWrapper::IsInCustomTraining() {
    SimGame& game = SimGame::Get();
    Count(game, SdkCall::IsInCustomTraining);
    return game.State().Current().mode == GameMode::Training;
}

CarWrapper GameWrapper::GetLocalCar() {
    SimGame& game = SimGame::Get();
    Count(game, SdkCall::GetLocalCar);
    return CarWrapper(game.State().Current().car == CarPresence::Absent ? 0 : LocalCarAddress());
}

std::filesystem::path GameWrapper::GetDataFolder() {
    SimGame& game = SimGame::Get();
    Count(game, SdkCall::DataFolder);
    return game.Runtime().DataFolder();
}

// ---- CVarManagerWrapper ----

CVarManagerWrapper::CVarManagerWrapper(std::uintptr_t owner) : owner_(owner) {}

CVarManagerWrapper::~CVarManagerWrapper() {
    Release([this] { return "CVarManagerWrapper " + std::to_string(owner_); });
}

void CVarManagerWrapper::executeCommand(std::string command, bool log) {
    SimGame::Get().Runtime().ExecuteCommand(owner_, command, log);
}

// ---- ImageWrapper ----

struct ImageWrapper::Impl {
    void* texture = nullptr;
    std::string name;
    int width = 0;
    int height = 0;
};

namespace {
// Decodes a picture file, which must be a regular file: a FIFO or a device would block the
// reading thread or never end (see platform::ReadRegularFile). The pixels are stb_image's, never
// null.
hostsim::Result<unsigned char*> LoadPicture(const std::filesystem::path& path, int* width,
                                            int* height) {
    const auto bytes = hostsim::platform::ReadRegularFile(path);
    if (!bytes) {
        return hostsim::Failure{bytes.Why()};
    }
    if (bytes.Value().size() > static_cast<std::size_t>(INT_MAX)) {
        return hostsim::Failure{"too large for a picture"};
    }
    int channels = 0;
    unsigned char* pixels = stbi_load_from_memory(
        bytes.Value().data(), static_cast<int>(bytes.Value().size()), width, height, &channels, 4);
    if (pixels == nullptr) {
        return hostsim::Failure{std::string(stbi_failure_reason())};
    }
    return pixels;
}
}  // namespace

// The text forms name the same file as the path form: UTF-8, and the system's wide text.
ImageWrapper::ImageWrapper(std::string path, bool canvasLoad, bool imguiLoad)
    : ImageWrapper(hostsim::platform::PathFromUtf8(path), canvasLoad, imguiLoad) {}

ImageWrapper::ImageWrapper(std::wstring path, bool canvasLoad, bool imguiLoad)
    : ImageWrapper(std::filesystem::path(std::move(path)), canvasLoad, imguiLoad) {}

ImageWrapper::ImageWrapper(std::filesystem::path path, bool canvasLoad, bool imguiLoad)
    : impl_(new Impl) {
    SimGame& game = SimGame::Get();
    impl_->name = hostsim::platform::PathToUtf8(path.filename());
    const std::string& name = impl_->name;
    if (hostsim::SdkObserver* observer = game.Observer()) {
        observer->PictureLoaded(hostsim::PictureLoad{name, canvasLoad, imguiLoad});
    }
    auto loaded = LoadPicture(path, &impl_->width, &impl_->height);
    unsigned char* pixels = loaded ? loaded.Value() : nullptr;
    std::string why = loaded.Why();
    if (pixels != nullptr && !imguiLoad) {
        // Nobody asked for a Dear ImGui texture: there is none, as a host not asked makes none.
        // The picture keeps its size.
        stbi_image_free(pixels);
        return;
    }
    if (pixels != nullptr) {
        impl_->texture = game.Textures().Create(pixels, impl_->width, impl_->height, name);
        stbi_image_free(pixels);
        if (impl_->texture != nullptr) {
            return;
        }
        why = "its " + std::to_string(impl_->width) + " x " + std::to_string(impl_->height) +
              " pixels could not be made into a texture";
    }
    // A picture that cannot be read or uploaded is 0 x 0, with one clear pixel as its texture or,
    // as some hosts give, no texture at all.
    game.Runtime().Warn("cannot load picture " + hostsim::platform::PathToUtf8(path) + ": " + why);
    impl_->width = 0;
    impl_->height = 0;
    if (imguiLoad && game.Textures().GetMissingTexture() == hostsim::MissingTexture::Clear) {
        const unsigned char clear[4] = {0, 0, 0, 0};
        impl_->texture = game.Textures().Create(clear, 1, 1, name);
    }
}

ImageWrapper::~ImageWrapper() {
    if (impl_->texture != nullptr) {
        SimGame::Get().Textures().Destroy(impl_->texture);
    }
    Release([this] { return "ImageWrapper " + impl_->name; });
    delete impl_;
}

void* ImageWrapper::GetImGuiTex() {
    return impl_->texture;
}

Vector2F ImageWrapper::GetSizeF() {
    return Vector2F{static_cast<float>(impl_->width), static_cast<float>(impl_->height)};
}
