// The browser core's speed against the native build's, on the same code: this program is built
// twice, natively and to WebAssembly (run by node, whose engine is Chromium's), and both builds time
// the same work on the same file. scripts/web-bench.sh runs them and puts the two side by side.
//
//   web_decode_bench make FILE [PAD_MB]   (native build only) writes the benchmark recording: 1920 x 1080, 1500 frames
//                                         at 10 a second, key frames every 300, behind a program
//                                         image of PAD_MB megabytes (default: a small one)
//   web_decode_bench run FILE             times it and prints one line of JSON:
//     passes: milliseconds for the full-size pictures of every frame in order, three passes (each
//             from a new reader, so every pass decodes every frame);
//     random: milliseconds for each of 200 random frames (the same targets every run), each sought
//             from the frame shown before, as the page's seek bar and go-to-frame do;
//     firstPicture: milliseconds from opening the file to frame 1's picture.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifndef SR_BENCH_RUN_ONLY
#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#endif
#include "container/player_file.h"
#include "container/section.h"
#include "engine/full_size_view.h"
#include "engine/overlay_painter.h"

namespace {

using namespace sr;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFrames = 1500;
constexpr int kTargets = 200;

// The benchmark's pictures have no caption, and their only overlay is the cursor: nothing is drawn
// through a painter, so both builds time the same code. A drawing asked for is a fault of the bench.
class NothingToDraw final : public engine::OverlayPainter {
public:
    void drawText(Bitmap&, const engine::FontSpec&, std::uint32_t, std::int32_t, std::int32_t,
                  const std::string&) override {
        unexpected();
    }
    void drawCircle(Bitmap&, double, double, double, std::uint32_t, std::int32_t) override { unexpected(); }

private:
    [[noreturn]] static void unexpected() {
        std::fprintf(stderr, "web_decode_bench: the pictures drew an overlay\n");
        std::abort();
    }
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

#ifndef SR_BENCH_RUN_ONLY
int make(const std::string& path, std::size_t padMb) {
    authoring::ScreenRecordingParams params;
    params.width = 1920;
    params.height = 1080;
    params.frameCount = kFrames;
    params.framePeriod = 100;
    params.keyFrameInterval = 300;
    authoring::SectionSpec section = authoring::screenRecordingSection(params);
    // Pictures without text: the two builds draw text with different fonts.
    section.caption = {};
    const Bytes image = authoring::fakeProgramImage(std::max<std::size_t>(4096, padMb << 20));
    const Bytes bytes = authoring::writeSingle(image, section);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "web_decode_bench: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
#endif

std::string list(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.3f", i ? "," : "", values[i]);
        out += buf;
    }
    return out + "]";
}

int run(const std::string& path) {
    const auto opening = Clock::now();
    auto file = openPlayerFile(path);
    if (!file) {
        std::fprintf(stderr, "web_decode_bench: %s\n", file.error().message.c_str());
        return 1;
    }
    auto section = readSection(*file->source, file->container.sections.front().range);
    if (!section) {
        std::fprintf(stderr, "web_decode_bench: %s\n", section.error().message.c_str());
        return 1;
    }
    const engine::FullSizeOverlays overlays;
    NothingToDraw painter;
    double firstPicture = 0;
    {
        engine::FullSizePictures pictures(*file->source, *section, BlockAccess::open(), overlays, painter);
        if (!pictures.readNext()) return 1;
        (void)pictures.picture();
        firstPicture = msSince(opening);
    }

    std::vector<double> passes;
    std::uint64_t checksum = 0;
    for (int pass = 0; pass < 3; ++pass) {
        const auto start = Clock::now();
        engine::FullSizePictures pictures(*file->source, *section, BlockAccess::open(), overlays, painter);
        for (std::int32_t n = 0; n < section->header.frameCount; ++n) {
            if (auto read = pictures.readNext(); !read) {
                std::fprintf(stderr, "web_decode_bench: %s\n", read.error().message.c_str());
                return 1;
            }
            checksum += pictures.picture().pixels[static_cast<std::size_t>(n) % 1920];
        }
        passes.push_back(msSince(start));
    }

    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::int32_t> frame(0, section->header.frameCount - 1);
    std::vector<double> seeks;
    engine::FullSizePictures pictures(*file->source, *section, BlockAccess::open(), overlays, painter);
    for (int i = 0; i < kTargets; ++i) {
        const std::int32_t target = frame(random);
        const auto start = Clock::now();
        if (auto sought = pictures.seek(target); !sought) {
            std::fprintf(stderr, "web_decode_bench: %s\n", sought.error().message.c_str());
            return 1;
        }
        checksum += pictures.picture().pixels[7];
        seeks.push_back(msSince(start));
    }
    std::printf("{\"firstPicture\":%.3f,\"passes\":%s,\"random\":%s,\"checksum\":%llu}\n", firstPicture,
                list(passes).c_str(), list(seeks).c_str(), static_cast<unsigned long long>(checksum));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
#ifndef SR_BENCH_RUN_ONLY
    if (command == "make" && (argc == 3 || argc == 4))
        return make(argv[2], argc == 4 ? static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10)) : 0);
#endif
    if (command == "run" && argc == 3) return run(argv[2]);
    std::fprintf(stderr, "usage: web_decode_bench make FILE [PAD_MB] | run FILE\n");
    return 2;
}
