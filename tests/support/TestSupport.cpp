#include "support/TestSupport.h"

#include "InputCompass/InputCompass.h"

namespace testsupport {

std::string ModulePath() {
    return HOSTSIM_DEFAULT_MODULE;
}

std::string FixturePath(const std::string& name) {
    return std::string(TEST_FIXTURE_DIR) + "/" + name + ".so";
}

InputCompass& PluginOf(hostsim::LoadedModule& module) {
    // The host's share points at the BakkesModPlugin base, the first base of InputCompass.
    return static_cast<InputCompass&>(module.Plugin());
}

void HostFixture::SetUp() {
    hostsim::SimGame::Get().ResetGame();
    hostsim::SimGame::Get().SetDataFolder(TEST_DATA_DIR);
    host = std::make_unique<hostsim::Host>();
    host->SetStatusShown(false);
    std::string message;
    module = host->Load(ModulePath(), &message);
    ASSERT_NE(module, nullptr) << message;
}

void HostFixture::TearDown() {
    host.reset();
    hostsim::SimGame::Get().ResetGame();
}

void HostFixture::OpenOverlay() {
    ASSERT_TRUE(host->RunCommand("togglemenu InputCompass"));
    ASSERT_TRUE(Plugin().windowOpen);
}

}  // namespace testsupport
