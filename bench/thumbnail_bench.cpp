// `screenreel thumbnail` as a file manager runs it, once per file it lists: on a 64 MiB program
// that holds no recording (refused from its last bytes; what a folder of ordinary programs costs),
// and on a recording like the bundled demo (1024 x 640, key frame 0 showing the whole screen).
// Wall-clock time per call, the process's file-cache state warm.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/cli.h"
#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#include "bench_directory.h"

namespace {

using namespace sr;

std::string writeFile(const std::string& name, const Bytes& bytes) {
    const std::string path = sr::bench::benchDirectory("thumbnail") + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

void runThumbnail(benchmark::State& state, const std::string& in, int expectedCode) {
    const std::string out = sr::bench::benchDirectory("thumbnail") + "/out.png";
    for (auto _ : state) {
        std::ostringstream o, e;
        const int code = sr::cli::run({"thumbnail", in, out}, {o, e, false, nullptr, {}});
        if (code != expectedCode) state.SkipWithError(("exit " + std::to_string(code) + ": " + e.str()).c_str());
    }
}

void BM_RefuseProgramWithoutRecording(benchmark::State& state) {
    static const std::string in = writeFile("program.exe", authoring::fakeProgramImage(64u << 20));
    runThumbnail(state, in, sr::cli::kExitBadFile);
}
BENCHMARK(BM_RefuseProgramWithoutRecording)->Unit(benchmark::kMillisecond);

void BM_ThumbnailOfRecording(benchmark::State& state) {
    static const std::string in = [] {
        authoring::ScreenRecordingParams params;
        params.width = 1024;
        params.height = 640;
        params.frameCount = 50;
        params.keyFrameInterval = 50;
        params.codec = BlockCodec::Zlib;
        return writeFile("recording.exe", authoring::writeSingle(authoring::fakeProgramImage(),
                                                                 authoring::screenRecordingSection(params)));
    }();
    runThumbnail(state, in, sr::cli::kExitOk);
}
BENCHMARK(BM_ThumbnailOfRecording)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
