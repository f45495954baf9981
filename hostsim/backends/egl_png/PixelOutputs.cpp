// `render`'s pixels through the egl_png backend: the headless GL renderer, PNGs through libspng,
// the contact sheet and the animated WebP.

#include "backends/PixelOutputs.h"

#include <system_error>
#include <utility>

#include "HeadlessRenderer.h"
#include "Snapshot.h"
#include "VideoWriter.h"
#include "host/Host.h"
#include "outputs/FrameDump.h"
#include "platform/Platform.h"
#include "trace/Trace.h"

namespace hostsim {

namespace {

class GlPixelOutputs final : public PixelOutputs {
public:
    GlPixelOutputs(Host& host, const PixelOptions& options,
                   std::unique_ptr<HeadlessRenderer> renderer)
        : host_(host), options_(options), renderer_(std::move(renderer)) {}

    Result<Done> StartVideo() override {
        if (!options_.video.empty()) {
            // A video put straight into the out folder (`make preview` writes it there) has the
            // folder made when it is put in place, as a picture has: a run that stops before
            // leaves no empty folder.
            videoInOut_ = IsTheOutFolder(options_.video.parent_path());
            auto writer =
                VideoWriter::Create(options_.video, renderer_->Width(), renderer_->Height(),
                                    options_.videoOptions, videoInOut_);
            if (!writer) {
                return Failure{writer.Why()};
            }
            video_ = std::move(writer.Value());
        }
        return Done{};
    }

    void FrameDrawn() override {
        if (!video_ || !videoError_.empty()) {
            return;
        }
        // The animation opens on the first frame that shows every window whole, which also
        // stands in for the frames before it: each drawn frame keeps its time in the video.
        if (video_->Frames() == 0 && !ShowsEveryWindowWhole(host_)) {
            FramePixels();  // kept, for a run that never shows them all
            ++framesBeforeVideo_;
            return;
        }
        const unsigned char* rgba = FramePixels().data();
        for (; framesBeforeVideo_ > 0 && videoError_.empty(); --framesBeforeVideo_) {
            AddVideoFrame(rgba);
        }
        if (videoError_.empty()) {
            AddVideoFrame(rgba);
        }
    }

    Result<Done> Snapshot(const std::string& name,
                          std::vector<std::filesystem::path>* written) override {
        if (const auto made = MakeFolder(); !made) {
            return made;
        }
        SheetEntry entry{name, FramePixels(), renderer_->Width(), renderer_->Height()};
        // The sheet needs only the small picture, packed, made before the picture is put in
        // place: a signal after that finds its name said at once.
        PackedThumbnail thumbnail = PackThumbnail(MakeThumbnail(entry));
        const std::filesystem::path path = options_.out / platform::PathFromUtf8(name + ".png");
        if (auto png = WritePng(path, entry.rgba.data(), entry.width, entry.height); !png) {
            return png;
        }
        written->push_back(path);
        thumbnails_.push_back(std::move(thumbnail));
        return Done{};
    }

    Result<Done> WriteSheet(std::vector<std::filesystem::path>* written) override {
        if (thumbnails_.empty()) {
            return Done{};
        }
        const int columns = thumbnails_.size() < 4 ? static_cast<int>(thumbnails_.size()) : 4;
        const std::filesystem::path path = options_.out / (std::string(kSheetName) + ".png");
        const auto png = WriteContactSheet(path, thumbnails_, columns);
        thumbnails_.clear();
        if (!png) {
            return png;
        }
        written->push_back(path);
        return Done{};
    }

    Result<Done> FinishVideo(std::vector<std::filesystem::path>* written) override {
        if (!video_) {
            return Done{};
        }
        // No frame showed every window whole: the last one drawn stands for them all.
        for (; framesBeforeVideo_ > 0 && videoError_.empty(); --framesBeforeVideo_) {
            AddVideoFrame(pixels_.data());
        }
        if (!videoError_.empty()) {
            return Failure{videoError_};
        }
        if (videoInOut_) {
            if (const auto made = MakeFolder(); !made) {
                return made;
            }
        }
        if (auto finished = video_->Finish(); !finished) {
            return finished;
        }
        written->push_back(options_.video);
        return Done{};
    }

private:
    // Adds a frame to the video; its first failure is kept for FinishVideo to report.
    void AddVideoFrame(const unsigned char* rgba) {
        if (const auto added = video_->AddFrame(rgba); !added) {
            videoError_ = added.Why();
        }
    }

    // The out folder, before the first picture goes into it.
    Result<Done> MakeFolder() {
        if (folderMade_) {
            return Done{};
        }
        std::error_code ec;
        std::filesystem::create_directories(options_.out, ec);
        if (ec) {
            return Failure{"cannot create " + platform::PathToUtf8(options_.out) + ": " +
                           ec.message()};
        }
        folderMade_ = true;
        return Done{};
    }

    // Whether `folder` is the out folder, whether or not it exists yet.
    bool IsTheOutFolder(const std::filesystem::path& folder) const {
        std::error_code outError;
        std::error_code folderError;
        const std::filesystem::path out = std::filesystem::weakly_canonical(options_.out, outError);
        const std::filesystem::path other = std::filesystem::weakly_canonical(
            folder.empty() ? std::filesystem::path(".") : folder, folderError);
        return !outError && !folderError &&
               (out / "").lexically_normal() == (other / "").lexically_normal();
    }

    // The pixels of the frame last drawn, read back once however many outputs want them (the
    // video takes every frame, a snapshot the same frame again).
    const std::vector<unsigned char>& FramePixels() {
        if (pixelsOfFrame_ != host_.FrameNumber()) {
            renderer_->Render();
            pixels_ = renderer_->ReadPixels();
            pixelsOfFrame_ = host_.FrameNumber();
        }
        return pixels_;
    }

    Host& host_;
    PixelOptions options_;
    std::unique_ptr<HeadlessRenderer> renderer_;
    std::unique_ptr<VideoWriter> video_;
    std::string videoError_;
    long framesBeforeVideo_ = 0;  // drawn before the first that shows every window whole
    std::vector<PackedThumbnail> thumbnails_;
    std::vector<unsigned char> pixels_;
    long pixelsOfFrame_ = -1;
    bool folderMade_ = false;
    bool videoInOut_ = false;  // the video goes straight into the out folder
};

}  // namespace

bool BuildMakesPixels() {
    return true;
}

Result<std::unique_ptr<PixelOutputs>> PixelOutputs::Start(Host& host, const PixelOptions& options) {
    auto created = HeadlessRenderer::Create(host, options.width, options.height);
    if (!created) {
        return Failure{"cannot start the headless renderer: " + created.Why()};
    }
    return std::unique_ptr<PixelOutputs>(
        new GlPixelOutputs(host, options, std::move(created.Value())));
}

}  // namespace hostsim
