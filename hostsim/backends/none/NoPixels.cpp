// A build without a backend that makes pixels (Windows: no EGL): `render` draws for the dump
// alone, and nothing here is ever started.

#include "backends/PixelOutputs.h"

namespace hostsim {

bool BuildMakesPixels() {
    return false;
}

Result<std::unique_ptr<PixelOutputs>> PixelOutputs::Start(Host& /*host*/,
                                                          const PixelOptions& /*options*/) {
    return Failure{"this hostsim was built without a renderer: it makes no pixels"};
}

}  // namespace hostsim
