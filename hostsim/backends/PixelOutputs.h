// What `hostsim render` makes of pixels, behind one interface, so that the program itself needs no
// GPU: a renderer that rasterises each frame the host drew, a PNG per `snapshot` line, the contact
// sheet of them, and the animation of every frame. A build with the egl_png backend has them
// (egl_png/PixelOutputs.cpp); a build without one (Windows) has none (none/NoPixels.cpp), and
// there `render` draws its frames for the dump alone, as `render --no-pixels` does anywhere.
//
// Typical use, in this order:
//     auto started = hostsim::PixelOutputs::Start(host, options);  // before any module loads
//     if (!started) { ... exit 3 ... }
//     ...open the dump...                     // once the run has started,
//     started.Value()->StartVideo();          // then the video
//     started.Value()->FrameDrawn();          // after every drawn frame
//     started.Value()->Snapshot(name, &written);
//     host.UnloadAll();                       // the pictures are the renderer's textures
//     started.Value()->WriteSheet(&written);
//     started.Value()->FinishVideo(&written);
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace hostsim {

class Host;

struct VideoOptions {
    // Frames per second: frame i is shown from i * 1000 / fps milliseconds (rounded).
    int fps = 60;
    // 0-99: lossy at that quality; 100: lossless. Flat screen content compresses best lossless.
    int quality = 100;
};

inline constexpr int kVideoLosslessQuality = 100;

struct PixelOptions {
    std::filesystem::path out;    // the folder of the snapshots and the sheet
    std::filesystem::path video;  // the animation; empty for none
    VideoOptions videoOptions;
    int width = 1280;
    int height = 720;
};

// Whether this build has a backend that makes pixels. Without one PixelOutputs::Start fails.
bool BuildMakesPixels();

class PixelOutputs {
public:
    // Starts the renderer for `host` (width x height) and makes plugin pictures its textures;
    // before any module loads. Fails with the reason when it cannot start or the build has no
    // renderer.
    static Result<std::unique_ptr<PixelOutputs>> Start(Host& host, const PixelOptions& options);
    virtual ~PixelOutputs() = default;

    // Once the run has started and the dump is open: starts the video, if any (a video straight
    // into the out folder gets the folder made when it is put in place). The message of a failure
    // names the file.
    virtual Result<Done> StartVideo() = 0;
    // After every drawn frame: adds it to the video. The video opens on the first frame that
    // shows every window whole (ShowsEveryWindowWhole: not the first frame of a trace, on which
    // Dear ImGui hides the auto-sized status line and draws no resize grip), shown for the frames
    // before it too, so that frame N still starts at (N - 1) / fps; when no frame does, the last
    // one stands for them all. The first failure is kept for FinishVideo.
    virtual void FrameDrawn() = 0;
    // For `snapshot NAME`: the frame last drawn as out/NAME.png, appended to *written once whole;
    // its thumbnail is kept for the sheet. The out folder is made with the first picture, so that
    // a run that writes none leaves no empty folder.
    virtual Result<Done> Snapshot(const std::string& name,
                                  std::vector<std::filesystem::path>* written) = 0;
    // The contact sheet of the snapshots taken, appended to *written; nothing without snapshots.
    virtual Result<Done> WriteSheet(std::vector<std::filesystem::path>* written) = 0;
    // Finishes the video, appended to *written; nothing without one.
    virtual Result<Done> FinishVideo(std::vector<std::filesystem::path>* written) = 0;
};

}  // namespace hostsim
