/*
 * Generates sections with predictable pictures and sound, packs them into player files, and reads
 * exported videos back through ffprobe and ffmpeg. sectionPictures is the common reference:
 * sectionSpec encodes its result, and a test can call it again with the same section to get the
 * pictures to expect. The readers run a command line, collect its standard output and parse it, so
 * both tools must be on the PATH. A command that fails shows up as an empty or short result, not
 * as an error. No state is kept between calls.
 */
#include "export_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"

namespace sr::testing {

namespace {

// Runs a shell command of our own making (the paths are the tests' temporary files) and answers
// its standard output.
std::string commandOutput(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    // The output may be raw pictures or samples, so it is appended by length; zero bytes inside it
    // do not end the text.
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::vector<Bitmap> sectionPictures(const PictureSection& s) {
    std::vector<Bitmap> pictures;
    const std::uint32_t seed = s.seed;
    // The remainders bind before the additions, which keeps the channels within a byte. Seed 1
    // gives (90, 120, 180) and seed 2 gives (140, 150, 160).
    const auto background = argb(static_cast<std::uint8_t>(40 + seed * 50 % 160),
                                 static_cast<std::uint8_t>(90 + seed * 30 % 120), static_cast<std::uint8_t>(200 - seed * 20 % 100));
    for (std::int32_t n = 0; n < s.frames; ++n) {
        Bitmap p(s.width, s.height, background);
        // A quarter of the shorter side, at least 4 pixels: 12 for a 64 x 48 picture.
        const std::int32_t side = std::max(4, std::min(s.width, s.height) / 4);
        // The position wraps before the square leaves the picture: at 64 x 48, frame 20 has x0 =
        // 60 % 52 = 8 and y0 = 40 % 36 = 4. The lower limit of 1 avoids a remainder by zero when
        // the square is as large as the picture.
        const std::int32_t x0 = (n * 3) % std::max(1, s.width - side), y0 = (n * 2) % std::max(1, s.height - side);
        for (std::int32_t y = y0; y < y0 + side && y < s.height; ++y)
            for (std::int32_t x = x0; x < x0 + side && x < s.width; ++x) p.row(y)[x] = argb(250, 240, 30);
        // Red steps by 37 and wraps, with blue as its complement: frame 6 has 222 and 33, frame 7
        // has 3 and 252. Neighbouring frames therefore differ clearly, which lets a test notice a
        // picture shifted in time.
        const auto bar = argb(static_cast<std::uint8_t>(n * 37 % 256), 60, static_cast<std::uint8_t>(255 - n * 37 % 256));
        // Drawn after the square, so the bar covers it where they meet. At a height of 48 it takes
        // the bottom 6 rows.
        for (std::int32_t y = s.height - std::max(2, s.height / 8); y < s.height; ++y)
            for (std::int32_t x = 0; x < s.width; ++x) p.row(y)[x] = bar;
        pictures.push_back(authoring::roundTo565(p));
    }
    return pictures;
}

authoring::SectionSpec sectionSpec(const PictureSection& s, const std::string& title) {
    authoring::FrameEncoderOptions options;
    options.format.width = s.width;
    options.format.height = s.height;
    options.format.codec = BlockCodec::Zlib;
    options.format.cursor = s.cursor;
    options.keyFrameInterval = 20;
    authoring::FrameEncoder encoder(options);
    const Bytes icon = authoring::arrowCursorIcon();
    std::int32_t n = 0;
    for (const Bitmap& p : sectionPictures(s)) {
        // The cursor moves one pixel right and down per frame. Its icon goes in with the first
        // frame, and later frames pass an empty span.
        encoder.addFrame(p, 5 + n, 5 + n, n == 0 && s.cursor ? ByteSpan(icon) : ByteSpan{});
        ++n;
    }
    authoring::SectionSpec recording;
    recording.settings = authoring::defaultSettings(title);
    authoring::fillSection(recording, encoder.finish(), s.period);
    // Coding 2 packs the sound as zlib chunks, unlike the stored coding 1.
    if (s.wav) recording.sound = authoring::SoundSpec{*s.wav, 2};
    return recording;
}

Bytes singleFile(const PictureSection& s) {
    return authoring::writeSingle(authoring::fakeProgramImage(), sectionSpec(s));
}

Bytes multiFile(const std::vector<std::pair<std::string, PictureSection>>& sections) {
    std::vector<authoring::NamedSection> named;
    // The title serves twice, as the section's name in the file and as the title in its settings.
    for (const auto& [title, s] : sections) named.push_back({title, sectionSpec(s, title), std::nullopt});
    return authoring::writeMulti(authoring::fakeProgramImage(), named);
}

Bytes burstWav(std::int32_t ms, std::int32_t burstMs, std::int32_t sampleRate) {
    // Widened to 64 bits before multiplying: 100,000 ms at 22050 Hz would already overflow 32
    // bits. 3000 ms at that rate gives 66150 samples.
    std::vector<std::int16_t> samples(static_cast<std::size_t>(static_cast<std::int64_t>(ms) * sampleRate / 1000), 0);
    const std::size_t from = static_cast<std::size_t>(static_cast<std::int64_t>(burstMs) * sampleRate / 1000);
    // A twentieth of the rate is 50 ms, or 800 samples at 16 kHz, cut short if the sound ends
    // first. The sine starts at phase zero, yet its second sample at 16 kHz is already about
    // 11480, so a search for the first loud sample finds the start closely.
    for (std::size_t i = from; i < samples.size() && i < from + static_cast<std::size_t>(sampleRate / 20); ++i)
        samples[i] = static_cast<std::int16_t>(30000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i - from) / sampleRate));
    return authoring::pcmWav(samples, sampleRate);
}

std::map<std::string, std::string> probe(const std::string& path) {
    std::map<std::string, std::string> values;
    std::istringstream lines(
        commandOutput("ffprobe -v error -show_streams -show_chapters -show_format -of flat " + quoted(path)));
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at the first equals sign keeps any later ones in the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        // Escapes inside the value stay as ffprobe wrote them.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        values[line.substr(0, eq)] = value;
    }
    return values;
}

std::vector<std::string> chapterTitles(const std::string& path) {
    // nw and nk drop the section wrappers and the key names, which leaves the bare titles.
    std::istringstream lines(
        commandOutput("ffprobe -v error -show_entries chapter_tags=title -of default=nw=1:nk=1 " + quoted(path)));
    std::vector<std::string> titles;
    for (std::string line; std::getline(lines, line);) titles.push_back(line);
    return titles;
}

std::vector<Bitmap> decodePictures(const std::string& path) {
    const auto info = probe(path);
    // Raw video carries no header, so the size has to come from the probe. A missing key reads as
    // 0 and leads to the empty result below. Stream 0 is taken to be the video.
    const int width = std::atoi(info.count("streams.stream.0.width") ? info.at("streams.stream.0.width").c_str() : "0");
    const int height = std::atoi(info.count("streams.stream.0.height") ? info.at("streams.stream.0.height").c_str() : "0");
    std::vector<Bitmap> pictures;
    if (width <= 0 || height <= 0) return pictures;
    // passthrough hands on each decoded frame with its own timestamp, so ffmpeg neither repeats
    // nor drops pictures to even out the rate and the count stays meaningful.
    const std::string raw =
        commandOutput("ffmpeg -v error -i " + quoted(path) + " -map 0:v:0 -vsync passthrough -f rawvideo -pix_fmt rgb24 -");
    const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    // The bound leaves out an incomplete last picture. A 62 x 46 video takes 8556 bytes a picture.
    for (std::size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        Bitmap p(width, height);
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
            // Read as unsigned bytes, since a plain char above 127 could turn negative before the
            // colour is packed.
            const auto* px = reinterpret_cast<const std::uint8_t*>(raw.data() + at + 3 * i);
            p.pixels[i] = argb(px[0], px[1], px[2]);
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

std::vector<double> pictureTimesMs(const std::string& path) {
    std::vector<double> times;
    // p=0 drops the section name from each csv line, so a line starts with the time in seconds;
    // 0.04 becomes 40 ms.
    std::istringstream lines(commandOutput("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                                           quoted(path)));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) times.push_back(std::atof(line.c_str()) * 1000.0);
    return times;
}

std::vector<std::int16_t> decodeSound(const std::string& path, std::int32_t sampleRate) {
    const std::string raw = commandOutput("ffmpeg -v error -i " + quoted(path) + " -map 0:a:0 -ac 1 -ar " +
                                          std::to_string(sampleRate) + " -f s16le -");
    // Two bytes make a sample, and an odd last byte is dropped. The copy takes the bytes in the
    // host's order, which matches s16le on a little-endian machine.
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

double meanDifference(const Bitmap& a, const Bitmap& b) {
    // Empty pictures also give -1, which keeps the division below from dividing by zero.
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        // Covers blue, green and red and leaves alpha out. The channels are made signed before
        // subtracting, because an unsigned difference would wrap below zero.
        for (int shift : {0, 8, 16})
            sum += std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
    }
    return sum / (3.0 * static_cast<double>(a.pixels.size()));
}

double meanLuma(const Bitmap& picture) {
    // The weights add up to 1, so the result stays on the 0 to 255 scale: the square's (250, 240,
    // 30) comes to about 219. An empty picture gives 0.
    double sum = 0;
    for (std::uint32_t p : picture.pixels)
        sum += 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
    return picture.pixels.empty() ? 0 : sum / static_cast<double>(picture.pixels.size());
}

// The rectangle is not clipped to the picture, so the caller keeps it inside. In a 62 x 46 export
// of a 61 x 45 section, x = 61 with width 1 picks out the padding column.
Bitmap crop(const Bitmap& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    Bitmap out(width, height);
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t c = 0; c < width; ++c) out.row(r)[c] = picture.at(x + c, y + r);
    return out;
}

std::string writeFile(const std::string& path, const Bytes& bytes) {
    // Replaces an existing file. The stream is closed as the function returns, so the caller can
    // open the path straight away.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace sr::testing
