// Animated WebP of rendered frames, through libwebp's animation encoder. Frames go in one at a
// time as they are drawn; the encoder compares each with the one before and stores only the part
// that changed, so a run of identical frames costs a few bytes. The file appears under its name
// only once it is whole.
//
// Typical use:
//     auto video = hostsim::VideoWriter::Create("out/preview.webp", 1280, 720, {});
//     if (!video) { hostsim::Say(video.Why()); return 4; }
//     for (each drawn frame) (*video)->AddFrame(rgba);
//     if (const auto finished = (*video)->Finish(); !finished) { ... finished.Why() ... }
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "backends/PixelOutputs.h"  // VideoOptions
#include "platform/Result.h"

namespace hostsim {

class VideoWriter {
public:
    // Starts an animation of width x height frames to be written to `path`. Fails, with a message
    // naming the file, when the options are out of range or `path`'s folder does not exist (unless
    // `folderMadeLater`: the caller makes it before Finish).
    static Result<std::unique_ptr<VideoWriter>> Create(const std::filesystem::path& path, int width,
                                                       int height, const VideoOptions& options,
                                                       bool folderMadeLater = false);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Adds one frame of top-down, tightly packed RGBA8 (width * height * 4 bytes).
    Result<Done> AddFrame(const unsigned char* rgba);
    // Encodes the animation and writes it to the file. At least one frame must have been added.
    Result<Done> Finish();

    long Frames() const { return frames_; }
    // Milliseconds at which frame `index` starts.
    long Timestamp(long index) const;

private:
    struct State;
    VideoWriter(std::filesystem::path path, int width, int height, VideoOptions options);
    // Keeps the first failure (`message`, as it is to be shown) for every later call, and fails
    // with it.
    Result<Done> Fail(const std::string& message);

    std::filesystem::path path_;
    int width_;
    int height_;
    VideoOptions options_;
    long frames_ = 0;
    std::unique_ptr<State> state_;
};

}  // namespace hostsim
