/*
 * Builds player files from a RecordingSpec and plays them against fake devices under a clock the
 * test moves. The builder composes the screen alongside the records it writes, so that each key
 * frame can store the whole picture as it stands at that frame. The file goes into a temporary
 * directory, from which the harness opens it, creates the playback object and shows it. After that
 * nothing happens until a test advances the time, one millisecond and one round of messages at a
 * time. Reference pictures come from a separate reader that goes through the same file from frame
 * 0, independent of the playback object.
 */
#include "engine_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "authoring/block_encoder.h"
#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "container/frame_reader.h"
#include "qt/qt_painter.h"

namespace sr::engine::test {

namespace {

using authoring::BlockRect;

constexpr std::int32_t kBlockSide = 8;

// Colours that 565 blocks keep exactly (channel values with their low bits as the expansion
// fills them), so that composed pictures compare exactly.
std::uint32_t colourOf(std::int32_t n) {
    // The masks keep each channel within its 5, 6 or 5 bits whatever n is. For n = 1 this gives r
    // = 10, g = 18 and b = 40 & 31 = 8.
    auto r = static_cast<std::uint16_t>((n * 7 + 3) & 0x1F);
    auto g = static_cast<std::uint16_t>((n * 13 + 5) & 0x3F);
    auto b = static_cast<std::uint16_t>((n * 29 + 11) & 0x1F);
    return expand565(static_cast<std::uint16_t>((r << 11) | (g << 5) | b));
}

Bytes cursorIcon(std::int32_t n) {
    Bitmap picture(32, 32, 0x00000000u);
    // Only the top left 4 x 4 pixels are coloured. The offset of 1000 gives the shape another
    // colour than the block of the same frame, so the two can be told apart.
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) picture.row(y)[x] = colourOf(1000 + n);
    return authoring::encodeCursorIcon(picture);
}

std::string makeTempDir() {
    // mkdtemp overwrites the XXXXXX in place, so the string must be writable and afterwards holds
    // the name of the directory made.
    std::string pattern = (std::filesystem::temp_directory_path() / "sr-engine-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

Bytes makeWav(std::int32_t ms, std::int32_t rate) { return authoring::toneWav(ms, rate); }

authoring::SectionSpec makeSection(const RecordingSpec& recording) {
    authoring::FrameFormat format;
    format.width = recording.width;
    format.height = recording.height;
    format.codec = recording.codec;
    format.cursor = recording.cursor;
    authoring::FrameRecordWriter writer(format);

    // Frames beyond the end of the list get the default: one small block and no new cursor shape.
    auto frameSpec = [&](std::int32_t n) {
        return n < static_cast<std::int32_t>(recording.frames.size()) ? recording.frames[static_cast<std::size_t>(n)] : FrameSpec{};
    };
    auto isKey = [&](std::int32_t n) {
        for (std::int32_t k : recording.keyFrames)
            if (k == n) return true;
        return false;
    };

    // The screen as the player composes it, so that key frames hold exactly that picture.
    Bitmap screen(recording.width, recording.height, colourOf(0));
    std::vector<KeyFrame> keyFrames;
    for (std::int32_t n = 0; n < recording.frameCount; ++n) {
        const FrameSpec f = frameSpec(n);
        // Frame 0 is a key frame even when the spec does not list it, because reading starts there
        // with nothing to build on.
        const bool key = n == 0 || isKey(n);
        Bytes icon;
        if (recording.cursor && (n == 0 || key || f.icon)) icon = cursorIcon(n);
        // The offset beginRecord returns is what the key frame index stores, so it must be taken
        // for this record before the next one begins.
        const std::int64_t offset = writer.beginRecord(n, f.x, f.y, icon);
        if (key) keyFrames.push_back(KeyFrame{n, static_cast<std::int32_t>(offset)});
        const Bytes* stored = nullptr;
        // If a frame is listed twice, the last entry wins.
        for (const auto& [frame, bytes] : recording.storedBlocks)
            if (frame == n) stored = &bytes;
        if (n > 0 && f.block) {
            Bitmap block(kBlockSide, kBlockSide, colourOf(n));
            // The remainder keeps the block inside the picture, and the max avoids a remainder by
            // zero when the picture is no larger than a block. At 64 x 48, frame 8 lands at left
            // 64 % 56 = 8 and top 32 % 40 = 32.
            const std::int32_t left = (n * kBlockSide) % std::max(recording.width - kBlockSide, 1);
            const std::int32_t top = (n * 4) % std::max(recording.height - kBlockSide, 1);
            // The block is drawn on the screen even if the record gets other bytes or no small
            // block, since a later key frame stores this screen. A key frame's own block is
            // already part of the whole picture written below.
            screen.draw(block, left, top);
            const BlockRect rect{left, top, left + kBlockSide, top + kBlockSide};
            if (stored)
                writer.addStoredBlock(rect, *stored);
            else if (!key)
                writer.addBlock(rect, block);
        }
        const BlockRect whole{0, 0, recording.width, recording.height};
        if (n == 0 && stored)
            writer.addStoredBlock(whole, *stored);
        else if (key)
            writer.addBlock(whole, screen);
        writer.endRecord();
    }

    authoring::SectionSpec section;
    section.settings = recording.settings;
    // The section must name the codec the records were written with, so this overrides whatever
    // the given settings say.
    section.settings.blockCodec = static_cast<std::int32_t>(recording.codec);
    section.frameWidth = recording.width;
    section.frameHeight = recording.height;
    section.frameCount = recording.frameCount;
    section.framePeriod = recording.period;
    section.cursorFlag = recording.cursor ? 1 : 0;
    section.caption = recording.caption;
    section.frameRecords = writer.takeRecords();
    section.keyFrameIndexText = authoring::keyFrameText(keyFrames);
    section.clickListText = recording.rawClickText.empty() ? authoring::clickText(recording.clicks) : recording.rawClickText;
    if (recording.soundMs > 0) section.sound = authoring::SoundSpec{makeWav(recording.soundMs), recording.soundCodec};
    return section;
}

Bytes makeSingle(const RecordingSpec& recording) {
    return authoring::writeSingle(authoring::fakeProgramImage(), makeSection(recording));
}

Bitmap referencePicture(const std::string& path, std::int32_t n) {
    auto file = openPlayerFile(path);
    if (!file) throw std::runtime_error(file.error().message);
    auto section = readSection(*file->source, file->container.sections.front().range);
    if (!section) throw std::runtime_error(section.error().message);
    FrameReader reader(*file->source, *section, BlockAccess::open());
    if (!reader.startAtFrame0()) throw std::runtime_error("frame 0");
    // Each record holds only what changed, so every frame up to n is read in order, and one that
    // fails throws.
    for (std::int32_t f = 1; f <= n; ++f) {
        if (!reader.readframe(f)) throw std::runtime_error("frame " + std::to_string(f));
    }
    return reader.frameBitmap();
}

OverlayPainter& playerPainter() {
    static const std::unique_ptr<OverlayPainter> painter = qt::makeQtPainter();
    return *painter;
}

Harness::Harness() : dir(makeTempDir()), tempFiles(dir), painter(qt::makeQtPainter()) {}

Harness::~Harness() {
    // The playback object goes first, while the fakes it refers to and the directory still exist.
    // The error code keeps a failed removal from throwing out of the destructor.
    playback.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string Harness::writeFile(const Bytes& bytes, const std::string& name) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

void Harness::start(const std::string& path, const std::string& commandLine) {
    auto file = openPlayerFile(path);
    if (!file) throw std::runtime_error(file.error().message);
    const PlaybackPorts ports = windowless ? PlaybackPorts{view, view} : view.ports();
    // The services refer to the harness's own members, and the store is read here, so a test must
    // set store and windowless before calling start().
    playback = std::make_unique<Playback>(PlaybackServices{timers, sound, startEvent, *store, messages, *painter, ports});
    const BlockAccess access = file->container.accessMode == AccessMode::Scrambled
                                   ? BlockAccess::scrambled(file->container.accessNumber)
                                   : BlockAccess::open();
    playback->FormCreate(std::move(*file), access, commandLine);
    if (beforeShow) beforeShow(*playback);
    playback->FormShow();
}

void Harness::start(const RecordingSpec& recording, const std::string& commandLine) {
    start(writeFile(makeSingle(recording)), commandLine);
}

void Harness::run(std::int64_t ms) {
    // Single steps let messages posted by one tick take effect before the next, as a large jump
    // would not.
    for (std::int64_t i = 0; i < ms; ++i) {
        timers.advance(1);
        messages.deliverAll();
    }
}

void Harness::runFrames(std::int32_t frames) {
    // Progress is counted by the frame labels the view receives. The loop also ends when the
    // program exits or after 10,000 ms, so a stalled player cannot hang the test.
    const std::size_t target = view.frameLabels.size() + static_cast<std::size_t>(frames);
    for (int i = 0; i < 10'000 && view.frameLabels.size() < target && view.exits == 0; ++i) run(1);
}

Bytes twoSectionsWithSound() {
    std::vector<authoring::NamedSection> sections;
    for (std::uint32_t i = 1; i <= 2; ++i) {
        authoring::ScreenRecordingParams params;
        params.width = 64;
        params.height = 64;
        params.frameCount = 10;
        // Different seeds give the two sections different recordings.
        params.seed = i;
        authoring::SectionSpec section = authoring::screenRecordingSection(params);
        section.settings = authoring::defaultSettings("Section");
        section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
        section.sound = authoring::SoundSpec{makeWav(1000), 1};
        sections.push_back({"S" + std::to_string(i), section, std::nullopt});
    }
    return authoring::writeMulti(authoring::fakeProgramImage(), sections);
}

}  // namespace sr::engine::test
