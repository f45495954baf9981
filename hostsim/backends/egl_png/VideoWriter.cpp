// Animated WebP through libwebp's WebPAnimEncoder, and the whole-file write it ends with.

#include "VideoWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include "outputs/OutputFile.h"
#include "platform/Platform.h"

namespace hostsim {

namespace fs = std::filesystem;

namespace {

std::string VideoError(const fs::path& path, const std::string& reason) {
    return "cannot write video \"" + platform::PathToUtf8(path) + "\": " + reason;
}

}  // namespace

// What one writer keeps between calls. Create fills the config and starts the encoder, AddFrame
// passes both to libwebp for each frame, and Finish assembles the result. Once `failure` is set,
// AddFrame and Finish return it before touching the encoder.
struct VideoWriter::State {
    WebPAnimEncoder* encoder = nullptr;
    WebPConfig config{};
    std::string failure;  // The encoder's first error: every later call reports it again.

    // The encoder is still null when Create gives up before starting it, for example on refused
    // settings.
    ~State() {
        if (encoder != nullptr) {
            WebPAnimEncoderDelete(encoder);
        }
    }
};

VideoWriter::VideoWriter(fs::path path, int width, int height, VideoOptions options)
    : path_(std::move(path)),
      width_(width),
      height_(height),
      options_(options),
      state_(std::make_unique<State>()) {}

// Defaulted here rather than in the header, because deleting `state_` needs the full definition of
// State.
VideoWriter::~VideoWriter() = default;

Result<std::unique_ptr<VideoWriter>> VideoWriter::Create(const fs::path& path, int width,
                                                         int height, const VideoOptions& options,
                                                         bool folderMadeLater) {
    const auto fail = [&](const std::string& reason) -> Result<std::unique_ptr<VideoWriter>> {
        return Failure{VideoError(path, reason)};
    };
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
        return fail("bad frame size " + std::to_string(width) + " x " + std::to_string(height));
    }
    if (options.fps < 1 || options.fps > 1000) {
        return fail("frame rate " + std::to_string(options.fps) + " is not between 1 and 1000");
    }
    if (options.quality < 0 || options.quality > 100) {
        return fail("quality " + std::to_string(options.quality) + " is not between 0 and 100");
    }
    // Checked now rather than after a long render: the folder must be there and the name free
    // of a folder.
    std::error_code ec;
    // A bare name such as "preview.webp" has an empty parent path, which means the current folder.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // With `ec` passed, a path that cannot be examined gives false instead of throwing, so it is
    // reported as a missing folder.
    if (!folderMadeLater && !fs::is_directory(folder, ec)) {
        return fail("folder \"" + platform::PathToUtf8(folder) + "\" does not exist");
    }
    if (fs::is_directory(path, ec)) {
        return fail("it is a folder");
    }

    // The constructor is private, so std::make_unique cannot call it. From here on, an early
    // return destroys the writer, and its State frees whatever encoder exists.
    std::unique_ptr<VideoWriter> writer(new VideoWriter(path, width, height, options));
    State& s = *writer->state_;
    WebPAnimEncoderOptions encoderOptions;
    // Both calls fill in libwebp's defaults, so they must come before the settings below, and both
    // return 0 when the header and the library disagree on the interface version.
    if (!WebPAnimEncoderOptionsInit(&encoderOptions) || !WebPConfigInit(&s.config)) {
        return fail("libwebp version mismatch");
    }
    encoderOptions.anim_params.loop_count = 0;        // Loop for ever.
    encoderOptions.anim_params.bgcolor = 0xff000000;  // Opaque black, as the renderer clears.
    // Key frames stay off (the default): every frame is stored as its change from the one before.
    if (options.quality >= kVideoLosslessQuality) {
        s.config.lossless = 1;
        s.config.quality = 75.0f;  // For lossless this is the effort spent; 75 is libwebp's own.
    } else {
        s.config.lossless = 0;
        s.config.quality = static_cast<float>(options.quality);
    }
    // The middle of libwebp's 0 to 6 scale, where higher values spend more time for smaller
    // output.
    s.config.method = 4;
    if (!WebPValidateConfig(&s.config)) {
        return fail("libwebp refused the encoder settings");
    }
    s.encoder = WebPAnimEncoderNew(width, height, &encoderOptions);
    if (s.encoder == nullptr) {
        return fail("cannot start libwebp's animation encoder");
    }
    return writer;
}

// Rounds index * 1000 / fps to the nearest millisecond. At 30 fps, frames 0 to 3 start at 0, 33,
// 67 and 100. Working from the index rather than adding up a rounded step keeps errors from piling
// up, and the limit of 1000 fps in Create keeps neighbouring frames at least 1 ms apart.
long VideoWriter::Timestamp(long index) const {
    const long long fps = options_.fps;
    return static_cast<long>((static_cast<long long>(index) * 1000 + fps / 2) / fps);
}

Result<Done> VideoWriter::AddFrame(const unsigned char* rgba) {
    State& s = *state_;
    const auto fail = [&](const std::string& reason) { return Fail(VideoError(path_, reason)); };
    if (!s.failure.empty()) {
        return Fail(s.failure);
    }
    if (rgba == nullptr) {
        return fail("frame " + std::to_string(frames_ + 1) + " has no pixels");
    }
    // WebP timestamps are int milliseconds, and the end of this frame must fit too.
    if (Timestamp(frames_ + 1) > INT_MAX) {
        return fail("longer than WebP's timestamps reach");
    }
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) {
        return fail("libwebp version mismatch");
    }
    // Must be set before the import: it keeps the pixels as ARGB instead of converting them to
    // YUV, which would lose colour even in lossless mode.
    picture.use_argb = 1;
    picture.width = width_;
    picture.height = height_;
    // Copies the pixels, at width * 4 bytes a row, so the caller may reuse its buffer once
    // AddFrame returns.
    if (!WebPPictureImportRGBA(&picture, rgba, width_ * 4)) {
        WebPPictureFree(&picture);
        return fail("out of memory for frame " + std::to_string(frames_ + 1));
    }
    const int added =
        WebPAnimEncoderAdd(s.encoder, &picture, static_cast<int>(Timestamp(frames_)), &s.config);
    WebPPictureFree(&picture);
    if (!added) {
        return fail("frame " + std::to_string(frames_ + 1) + ": " +
                    WebPAnimEncoderGetError(s.encoder));
    }
    // Counted only once the encoder has taken the frame, so `frames_` is also the index of the
    // next frame, and its timestamp is the end of the last one.
    ++frames_;
    return Done{};
}

Result<Done> VideoWriter::Finish() {
    State& s = *state_;
    const auto fail = [&](const std::string& reason) { return Fail(VideoError(path_, reason)); };
    if (!s.failure.empty()) {
        return Fail(s.failure);
    }
    if (frames_ == 0) {
        return fail("no frame was drawn");
    }
    // A null frame closes the animation: it sets how long the last frame stays.
    if (!WebPAnimEncoderAdd(s.encoder, nullptr, static_cast<int>(Timestamp(frames_)), nullptr)) {
        return fail(WebPAnimEncoderGetError(s.encoder));
    }
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(s.encoder, &data)) {
        WebPDataClear(&data);
        return fail(WebPAnimEncoderGetError(s.encoder));
    }
    // The assembled bytes belong to this function, so they are released before the result is
    // checked, which covers success and failure alike.
    const Result<Done> written = WriteFileAtomically(path_, data.bytes, data.size);
    WebPDataClear(&data);
    if (!written) {
        return Fail(written.Why());
    }
    return Done{};
}

// Returns the stored failure rather than `message`, so a later error never hides the first.
// Passing `failure` itself, as the early checks do, changes nothing.
Result<Done> VideoWriter::Fail(const std::string& message) {
    State& s = *state_;
    if (s.failure.empty()) {
        s.failure = message;
    }
    return Failure{s.failure};
}

}  // namespace hostsim
