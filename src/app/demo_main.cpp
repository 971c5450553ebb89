// screenreel-demo: writes the bundled demo recording as a player file.
//
//   screenreel-demo OUT [--image PROGRAM] [--sections N] [--seconds S] [--password PW]
//
// With --image the file is PROGRAM with the recording appended (give the screenreel-player binary
// to get a self-contained, executable player file); otherwise a small stand-in image is used.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "authoring/writer.h"
#include "qt/font_mapping.h"

namespace {

using namespace sr;
using namespace sr::authoring;

constexpr const char* kUsage =
    "usage: screenreel-demo OUT [--image PROGRAM] [--sections N] [--seconds S] [--password PW]\n"
    "  Writes the bundled demo recording as a player file OUT.\n"
    "  --image PROGRAM  append the recording to PROGRAM (give screenreel-player for a self-contained,\n"
    "                   executable player file); a small stand-in image otherwise\n"
    "  --sections N     a presentation of N sections, 1 to 50 (default 1)\n"
    "  --seconds S      each section's length in seconds, 1 to 600 (default 20)\n"
    "  --password PW    protect the recording with the play password PW\n";

// A usage error: what is wrong, then the usage, on stderr.
int refuse(const std::string& why) {
    std::cerr << "screenreel-demo: " << why << '\n' << kUsage;
    return 2;
}

// A whole number in [min, max].
bool numberIn(const std::string& text, int min, int max, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
}

// What the windows show: real English and Chinese, so that `screenreel text` has something to
// find in the demo.
const char* const kDocument[] = {
    "Screen recordings keep a lesson exactly as it was shown.",
    "Each frame stores only the parts of the screen that changed.",
    "A key frame stores the whole picture, so seeking stays quick.",
    "The player draws the cursor where it was recorded.",
    "屏幕录像把课程原样保存下来。",
    "每一帧只保存屏幕上变化的部分。",
    "关键帧保存整个画面，跳转很快。",
    "播放器在录制的位置画出光标。",
};
const char* const kEditor[] = {
    "screenreel text lesson.exe --json",
    "# 找出课程里显示过的文字",
    "screenreel export lesson.exe -o lesson.mp4 --text",
    "# 视频旁边会有字幕文件",
};
const char* const kDialog[] = {"Save the changes to the lesson?", "保存对课程的修改吗？"};

void drawDemoText(Bitmap& picture, const TextSpot& spot) {
    QString text;
    switch (spot.window) {
        case TextSpot::Window::Document: {
            // Paragraphs of seven rows, English and Chinese by turns.
            const int paragraph = spot.line / 7, row = spot.line % 7;
            text = QString::fromUtf8(kDocument[(paragraph % 2) * 4 + (paragraph / 2 + row) % 4]);
            break;
        }
        case TextSpot::Window::Editor: text = QString::fromUtf8(kEditor[spot.line % 4]); break;
        case TextSpot::Window::Dialog: text = QString::fromUtf8(kDialog[spot.line % 2]); break;
    }
    if (spot.shown >= 0) text = text.left(spot.shown);
    if (text.isEmpty()) return;
    QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height, picture.width * 4,
                 QImage::Format_ARGB32);
    QPainter p(&image);
    p.setClipRect(QRect(spot.clipLeft, spot.clipTop, spot.clipRight - spot.clipLeft, spot.clipBottom - spot.clipTop));
    const bool chinese = text.front().unicode() >= 0x2E80;
    QFont font(chinese ? "WenQuanYi Zen Hei" : "DejaVu Sans");
    font.setPixelSize(chinese ? 13 : 12);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x20, 0x28));
    p.drawText(spot.x, spot.y + 12, text);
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
    params.drawText = drawDemoText;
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
            std::cout << kUsage;
            return 0;
        } else if (a == "--image") {
            auto v = next();
            if (!v) return refuse("--image needs a program file");
            image = *v;
        } else if (a == "--sections") {
            auto v = next();
            if (!v || !numberIn(*v, 1, 50, sections)) return refuse("--sections takes a number from 1 to 50");
        } else if (a == "--seconds") {
            auto v = next();
            if (!v || !numberIn(*v, 1, 600, seconds)) return refuse("--seconds takes a number from 1 to 600");
        } else if (a == "--password") {
            auto v = next();
            if (!v || v->empty()) return refuse("--password needs a password");
            password = *v;
        } else if (!a.empty() && a[0] == '-') {
            return refuse("unknown option " + a);
        } else if (out.empty()) {
            out = a;
        } else {
            return refuse("one output file only (" + out + " and " + a + " given)");
        }
    }
    if (out.empty()) return refuse("the output file OUT is missing");
    if (!sr::qt::ensureGuiApplication()) {
        std::cerr << "screenreel-demo: text cannot be drawn without a graphical application object\n";
        return 1;
    }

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
