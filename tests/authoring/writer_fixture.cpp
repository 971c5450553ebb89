#include "authoring/writer_fixture.h"

#include <cmath>
#include <random>

#include "authoring/byte_writer.h"

namespace sr::authoring::test {

Bytes sineWav(std::size_t samples) {
    Bytes out;
    ByteWriter w(out);
    const auto dataBytes = static_cast<std::uint32_t>(samples * 2);
    w.text("RIFF");
    w.u32(36 + dataBytes);
    w.text("WAVEfmt ");
    w.u32(16);
    w.u32(1 | (1u << 16));  // PCM, mono
    w.u32(8000);            // samples per second
    w.u32(16000);           // bytes per second
    w.u32(2 | (16u << 16));  // block align, bits per sample
    w.text("data");
    w.u32(dataBytes);
    for (std::size_t i = 0; i < samples; ++i) {
        auto v = static_cast<std::int16_t>(9000.0 * std::sin(static_cast<double>(i) * 0.07));
        w.u8(static_cast<std::uint8_t>(v & 0xFF));
        w.u8(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return out;
}

Bytes noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen() >> 24);
    return out;
}

SectionSpec sampleSection(std::optional<SoundSpec> sound) {
    SectionSpec s;
    s.settings = defaultSettings("录屏 demo");
    s.settings.blockCodec = 3;
    s.frameWidth = 640;
    s.frameHeight = 480;
    s.frameCount = 3;
    s.framePeriod = 125;
    s.cursorFlag = 1;
    s.caption.text = "字幕 caption";
    s.caption.x = 12;
    s.caption.y = -7;
    s.caption.fontSize = 14;
    s.caption.fontName = "黑体";
    s.caption.colour = 0x00336699;
    s.caption.bold = 1;
    s.caption.italic = 2;  // not a style: only 1 is
    s.caption.underline = 0;
    s.caption.strikeOut = 1;
    // Three frame records as the format lays them out with a cursor part; block data is not decoded
    // here.
    ByteWriter w(s.frameRecords);
    for (std::int32_t v : {5, 6, 0, 4}) w.i32(v);  // cursor x, y, no icon, block size
    w.text("blk0");
    w.i32(0);                                        // terminator of frame 0
    for (std::int32_t v : {7, 8, 0, -1, 9, 10, 0, -2}) w.i32(v);  // two empty frames
    s.keyFrameIndexText = keyFrameText({{0, 160}});
    s.clickListText = clickText({{1, 100, 200, 2}, {2, 300, 40, 3}});
    s.sound = std::move(sound);
    return s;
}

std::int32_t i32At(const Bytes& b, std::int64_t offset) {
    return loadI32(b.data() + offset);
}

std::string textAt(const Bytes& b, std::int64_t offset, std::size_t count) {
    return std::string(b.begin() + offset, b.begin() + offset + static_cast<std::int64_t>(count));
}

}  // namespace sr::authoring::test
