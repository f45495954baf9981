// The tick sampler: the plugin's only reader of game state, called on every viewport tick.

#include <atomic>

#include "InputCompass.h"
#include "bakkesmod/wrappers/GameObject/CarWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"

void InputCompass::SampleTick() {
    if (!gameWrapper->IsInFreeplay() && !gameWrapper->IsInCustomTraining()) {
        return;
    }

    CarWrapper car = gameWrapper->GetLocalCar();
    if (!car) {
        return;
    }
    if (car.IsNull()) {
        capturedInput.StoreStick(0.0f, 0.0f);
        return;
    }

    // The settings panel may flip this on the render thread.
    const bool freeze = std::atomic_ref<bool>(freezeWithoutFlip).load(std::memory_order_relaxed);
    // Without a flip and with the freeze on, GetInput is not called at all.
    if (car.HasFlip() != 0 || !freeze) {
        capturedInput.Store(car.GetInput());
    }
}
