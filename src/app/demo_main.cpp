// screenreel-demo: writes the bundled demo recording as a player file.
//
//   screenreel-demo OUT [--image PROGRAM] [--sections N] [--seconds S] [--password PW]
//
// With --image the file is PROGRAM with the recording appended (give the screenreel-player binary
// to get a self-contained, executable player file); otherwise a small stand-in image is used.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "authoring/writer.h"

namespace {

using namespace sr;
using namespace sr::authoring;

int usage() {
    std::cerr << "usage: screenreel-demo OUT [--image PROGRAM] [--sections N] [--seconds S] [--password PW]\n";
    return 2;
}

SectionSpec demoSection(int index, int seconds, const std::string& password) {
    ScreenRecordingParams params;
    params.width = 1024;
    params.height = 640;
    params.framePeriod = 100;
    params.frameCount = seconds * 1000 / params.framePeriod;
    params.keyFrameInterval = 50;
    params.codec = BlockCodec::Zlib;
    params.seed = static_cast<std::uint32_t>(index + 1);
    if (!password.empty()) {
        Bytes key = gbkText(password, 20);
        params.access = AccessMode::Password;
        params.keyText.assign(key.begin(), key.end());
    }
    SectionSpec s = screenRecordingSection(params);
    s.settings = defaultSettings(index == 0 ? "Screenreel 演示" : "Screenreel 演示 " + std::to_string(index + 1));
    s.settings.blockCodec = static_cast<std::int32_t>(params.codec);
    s.settings.showTime = 1;
    s.settings.controlWindowAtStart = 1;
    s.settings.autoScale = 1;
    s.caption.text = index == 0 ? "Screenreel 演示：屏幕录像" : "第 " + std::to_string(index + 1) + " 节";
    s.caption.x = 24;
    s.caption.y = 600;
    s.caption.fontSize = 14;
    s.caption.colour = 0x00FFFFFF;  // white
    s.caption.bold = 1;
    // The Huffman coding shows off the table decoder; later sections use the zlib chunks.
    s.sound = SoundSpec{demoTuneWav(seconds), index == 0 ? 3 : 2};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string out, image, password;
    int sections = 1, seconds = 20;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--image") {
            auto v = next();
            if (!v) return usage();
            image = *v;
        } else if (a == "--sections") {
            auto v = next();
            if (!v || (sections = std::atoi(v->c_str())) < 1 || sections > 50) return usage();
        } else if (a == "--seconds") {
            auto v = next();
            if (!v || (seconds = std::atoi(v->c_str())) < 1 || seconds > 600) return usage();
        } else if (a == "--password") {
            auto v = next();
            if (!v) return usage();
            password = *v;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();

    Bytes program = fakeProgramImage();
    if (!image.empty()) {
        std::ifstream f(image, std::ios::binary);
        if (!f) {
            std::cerr << "screenreel-demo: cannot read " << image << '\n';
            return 1;
        }
        program.assign(std::istreambuf_iterator<char>(f), {});
    }
    const std::uint32_t digest = password.empty() ? 0 : digestOfPassword(password);

    Bytes file;
    if (sections == 1) {
        file = writeSingle(program, demoSection(0, seconds, password), 0, digest);
    } else {
        std::vector<NamedSection> named;
        for (int i = 0; i < sections; ++i)
            named.push_back({"演示第 " + std::to_string(i + 1) + " 节", demoSection(i, seconds, password), std::nullopt});
        file = writeMulti(program, named, 0, digest);
    }
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    o.close();
    if (!o) {
        std::cerr << "screenreel-demo: cannot write " << out << '\n';
        return 1;
    }
    if (!image.empty()) ::chmod(out.c_str(), 0755);
    std::cerr << "screenreel-demo: wrote " << out << " (" << file.size() << " bytes)\n";
    return 0;
}
