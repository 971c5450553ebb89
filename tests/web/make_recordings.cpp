// Writes the recordings the browser player's tests play: for each block codec, an open and a
// scrambled file of two sections, with the recorded cursor, clicks and a caption (Chinese and
// Latin), and a recording with a play password; in DIR/malformed, files that are no player file or
// a broken one (cut short, a damaged end).
//
//   web_test_recordings DIR

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "authoring/writer.h"

namespace {

using namespace sr;
using namespace sr::authoring;

SectionSpec section(BlockCodec codec, int index, AccessMode access, const std::string& keyText) {
    ScreenRecordingParams params;
    params.width = 400;
    params.height = 300;
    params.frameCount = 24;
    params.framePeriod = index == 0 ? 100 : 125;
    params.keyFrameInterval = 10;
    params.codec = codec;
    params.seed = static_cast<std::uint32_t>(index + 1);
    params.access = access;
    params.keyText = keyText;
    SectionSpec s = screenRecordingSection(params);
    s.settings = defaultSettings("Web " + std::to_string(index + 1));
    s.settings.blockCodec = static_cast<std::int32_t>(codec);
    s.settings.showTime = 1;
    if (index == 0) {
        s.caption.text = "录屏 caption";
        s.caption.x = 12;
        s.caption.y = 260;
        s.caption.fontSize = 12;
        s.caption.colour = 0x0000FFFF;  // yellow
    }
    return s;
}

bool write(const std::string& path, const Bytes& bytes) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    o.close();
    if (!o) std::cerr << "web_test_recordings: cannot write " << path << '\n';
    return static_cast<bool>(o);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: web_test_recordings DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir + "/malformed", ec);
    const struct {
        BlockCodec codec;
        const char* name;
    } codecs[] = {{BlockCodec::Jpeg, "jpeg"}, {BlockCodec::WordRle, "wordrle"}, {BlockCodec::Zlib, "zlib"},
                  {BlockCodec::ZlibAlt, "zlibalt"}};
    constexpr std::uint32_t kScrambleNumber = 731952;
    for (const auto& c : codecs) {
        for (bool scrambled : {false, true}) {
            const AccessMode access = scrambled ? AccessMode::Scrambled : AccessMode::Open;
            const std::string key = scrambled ? std::to_string(kScrambleNumber) : "";
            std::vector<NamedSection> named;
            for (int i = 0; i < 2; ++i)
                named.push_back({"第 " + std::to_string(i + 1) + " 节", section(c.codec, i, access, key), std::nullopt});
            Bytes file = writeMulti(fakeProgramImage(), named, scrambled ? kScrambleNumber : 0, 0);
            if (!write(dir + "/" + c.name + (scrambled ? "-scrambled" : "-open") + ".exe", file)) return 1;
        }
    }
    const std::string password = "密码 pw";
    Bytes key = gbkText(password, 20);
    SectionSpec s = section(BlockCodec::Zlib, 0, AccessMode::Password, std::string(key.begin(), key.end()));
    if (!write(dir + "/password.exe", writeSingle(fakeProgramImage(), s, 0, digestOfPassword(password)))) return 1;

    // Broken files, made from the first good one.
    Bytes good;
    {
        std::vector<NamedSection> named;
        for (int i = 0; i < 2; ++i)
            named.push_back({"第 " + std::to_string(i + 1) + " 节", section(BlockCodec::Zlib, i, AccessMode::Open, ""), std::nullopt});
        good = writeMulti(fakeProgramImage(), named, 0, 0);
    }
    const std::string text = "This is a text file, not a recording.\n";
    Bytes damagedEnd = good;
    for (std::size_t i = damagedEnd.size() - 40; i < damagedEnd.size(); ++i) damagedEnd[i] ^= 0x5A;
    Bytes damagedTable = good;
    for (std::size_t i = damagedTable.size() - 120; i < damagedTable.size() - 70; ++i) damagedTable[i] = 0xFF;
    const struct {
        const char* name;
        Bytes bytes;
    } broken[] = {
        {"empty.exe", {}},
        {"text.txt", Bytes(text.begin(), text.end())},
        {"program-only.exe", fakeProgramImage()},
        {"cut-in-half.exe", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"last-byte-missing.exe", Bytes(good.begin(), good.end() - 1)},
        {"damaged-end.exe", damagedEnd},
        {"damaged-table.exe", damagedTable},
    };
    for (const auto& b : broken)
        if (!write(dir + "/malformed/" + b.name, b.bytes)) return 1;
    return 0;
}
