// Seeks: every frame of writer-made recordings reached by a seek is the frame that playing up to it
// gives (picture, cursor shape and position, stream position), with nothing kept and with kept
// states from playback and from earlier seeks; the jumps of the windows; the catch-up progress and
// the key-frame bar; requests outside the section; key frame indexes that cannot be used. The
// player's seek (decodetoframe) and the full-size pictures' seek (FullSizePictures::seek, the
// pictures `frames` and `export` show, at any frame, as the browser player asks for them) answer
// the same table of recordings.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "engine/full_size_view.h"
#include "engine_fixture.h"
#include "qt/font_mapping.h"

namespace sr::engine::test {
namespace {

using platform::WaveAudioCommand;

// What playing a recording from frame 0 up to frame f leaves.
struct Played {
    Bitmap picture;
    std::optional<IconImage> cursor;
    PointF cursorPos;
    PointF nextCursorPos;
    std::int64_t nextRecord = 0;  // first byte of frame f + 1's record
    std::vector<authoring::BlockRect> blocks;  // where frame f's blocks were drawn
};

std::vector<Played> playAll(const std::string& path) {
    auto file = openPlayerFile(path);
    if (!file) throw std::runtime_error(file.error().message);
    auto section = readSection(*file->source, file->container.sections.front().range);
    if (!section) throw std::runtime_error(section.error().message);
    const BlockAccess access = file->container.accessMode == AccessMode::Scrambled
                                   ? BlockAccess::scrambled(file->container.accessNumber)
                                   : BlockAccess::open();
    std::vector<authoring::BlockRect> blocks;
    FrameReaderHooks hooks;
    hooks.blockDrawn = [&](const DrawnBlock& b) {
        blocks.push_back({b.left, b.top, b.left + b.picture->width, b.top + b.picture->height});
    };
    FrameReader reader(*file->source, *section, access, hooks);
    std::vector<Played> played;
    auto keep = [&] {
        played.push_back(Played{reader.frameBitmap(), reader.cursorImage(), reader.cursorPos(), reader.nextCursorPos(),
                                reader.recordStart(), std::exchange(blocks, {})});
    };
    if (!reader.startAtFrame0()) throw std::runtime_error("frame 0");
    keep();
    for (std::int32_t f = 1; f < section->header.frameCount; ++f) {
        if (!reader.readframe(f)) throw std::runtime_error("frame " + std::to_string(f));
        keep();
    }
    return played;
}

bool sameCursor(const std::optional<IconImage>& a, const std::optional<IconImage>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->image == b->image && a->alphaBlended == b->alphaBlended);
}

struct Recording {
    const char* name;
    Bytes file;
    // A key frame whose one block is smaller than the frame; -1: none. The frames of its run are
    // the one place where the two seeks answer differently (seekPicture).
    std::int32_t partialKeyFrame = -1;
};

// The picture frame f's record leaves when it is read over `picture`: its blocks as playing drew
// them.
Bitmap stepped(Bitmap picture, const std::vector<Played>& played, std::int32_t f) {
    const Played& p = played[static_cast<std::size_t>(f)];
    for (const authoring::BlockRect& r : p.blocks) picture.draw(authoring::cropPicture(p.picture, r), r.left, r.top);
    return picture;
}

// The picture the player's seek to frame n leaves over `before`, the picture shown before it. From
// a key frame whose block covers the frame it is the picture of playing. From one whose block is
// smaller, the player takes that block, decoded at its own size, as the run's picture, draws the
// later blocks of the run onto it (what falls outside it is lost) and lays it at the frame's top
// left corner: the rest of the frame keeps what it showed before.
Bitmap seekPicture(const Recording& rec, const std::vector<KeyFrame>& keys, const std::vector<Played>& played,
                   std::int32_t n, const Bitmap& before) {
    if (n < 0) return before;
    const std::int32_t key = keys[static_cast<std::size_t>(keyFrameAtOrBefore(keys, n))].frame;
    if (key != rec.partialKeyFrame) return played[static_cast<std::size_t>(n)].picture;
    const Played& k = played[static_cast<std::size_t>(key)];
    if (k.blocks.size() != 1) throw std::logic_error("a key frame's record holds one block");
    const authoring::BlockRect& r = k.blocks.front();
    Bitmap run = authoring::cropPicture(k.picture, r);
    for (std::int32_t f = key + 1; f <= n; ++f) {
        const Played& p = played[static_cast<std::size_t>(f)];
        for (const authoring::BlockRect& b : p.blocks) run.draw(authoring::cropPicture(p.picture, b), b.left, b.top);
    }
    Bitmap picture = before;
    picture.draw(run, 0, 0);
    return picture;
}

// The state a seek to n (decodetoframe) leaves, against playing up to n, with the picture expected.
void expectSeekState(Harness& h, const std::vector<Played>& played, std::int32_t n, const Bitmap& picture) {
    const FrameReader& r = *h.pb().reader();
    const Played& p = played[static_cast<std::size_t>(n)];
    EXPECT_TRUE(r.frameBitmap() == picture) << "picture of frame " << n;
    EXPECT_TRUE(sameCursor(r.cursorImage(), p.cursor)) << "cursor shape of frame " << n;
    EXPECT_EQ(r.cursorPos(), p.cursorPos) << "cursor of frame " << n;
    EXPECT_EQ(r.recordStart(), p.nextRecord) << "stream after frame " << n;
    EXPECT_EQ(r.nextFrame(), n + 1);
}

void expectSeekState(Harness& h, const std::vector<Played>& played, std::int32_t n) {
    expectSeekState(h, played, n, played[static_cast<std::size_t>(n)].picture);
}

// The state after the jump "show frame t" and its step.
void expectShown(Harness& h, const std::vector<Played>& played, std::int32_t t, const Bitmap& picture) {
    expectSeekState(h, played, t, picture);
    EXPECT_EQ(h.pb().reader()->nextCursorPos(), played[static_cast<std::size_t>(t)].nextCursorPos) << "frame " << t;
    EXPECT_EQ(h.pb().state().nextFrame, t + 1);
}

void expectShown(Harness& h, const std::vector<Played>& played, std::int32_t t) {
    expectShown(h, played, t, played[static_cast<std::size_t>(t)].picture);
}

RecordingSpec smallSpec(bool cursor, std::vector<std::int32_t> keyFrames) {
    RecordingSpec recording;
    recording.frameCount = 24;
    recording.cursor = cursor;
    recording.keyFrames = std::move(keyFrames);
    recording.frames.resize(24);
    for (std::int32_t n = 0; n < 24; ++n) {
        FrameSpec& f = recording.frames[static_cast<std::size_t>(n)];
        f.x = 3 * n - 5;
        f.y = 40 - n;
        f.block = n % 5 != 3;        // some empty records
        f.icon = n % 7 == 2;         // shapes that change between key frames
    }
    return recording;
}

// smallSpec's recording with key frames 6 and 17, whose index also names frame 9: an ordinary
// record of one 8 x 8 block (at 16, 36) with a cursor shape. The index may name such a record. Its
// block is no picture of the frame: the full-size pictures' seek starts from the key frame before
// it, while the player's seek takes the block as it always has (seekPicture).
Bytes withPartialKeyFrame() {
    authoring::SectionSpec section = makeSection(smallSpec(true, {6, 17}));
    const MemorySource written(authoring::writeSingle(authoring::fakeProgramImage(), section));
    auto info = readContainer(written);
    if (!info) throw std::runtime_error(info.error().message);
    auto payload = readSection(written, info->sections.front().range);
    if (!payload) throw std::runtime_error(payload.error().message);
    FrameReader reader(written, *payload, BlockAccess::open());
    if (!reader.startAtFrame0()) throw std::runtime_error("frame 0");
    std::vector<KeyFrame> keys = {{0, static_cast<std::int32_t>(authoring::kFirstRecordOffset)}};
    for (std::int32_t f = 1; f <= 17; ++f) {
        if (f == 6 || f == 9 || f == 17)
            keys.push_back({f, static_cast<std::int32_t>(reader.recordStart() - payload->headerPos)});
        if (!reader.readframe(f)) throw std::runtime_error("frame " + std::to_string(f));
    }
    section.keyFrameIndexText = authoring::keyFrameText(keys);
    return authoring::writeSingle(authoring::fakeProgramImage(), section);
}

Bytes screenRecording(BlockCodec codec, AccessMode access, std::int32_t keyInterval, bool cursor) {
    authoring::ScreenRecordingParams params;
    params.width = 320;
    params.height = 240;
    params.frameCount = 36;
    params.keyFrameInterval = keyInterval;
    params.codec = codec;
    params.cursor = cursor;
    params.access = access;
    constexpr std::uint32_t kNumber = 987654;
    if (access == AccessMode::Scrambled) params.keyText = scrambleKeyText(kNumber);
    return authoring::writeSingle(authoring::fakeProgramImage(), authoring::screenRecordingSection(params),
                                  access == AccessMode::Scrambled ? kNumber : 0);
}

// The recordings both seeks are tested on.
std::vector<Recording> recordings() {
    return {
        {"cursor, key frames 6 11 17", makeSingle(smallSpec(true, {6, 11, 17}))},
        {"no cursor, key frames 1 2 10", makeSingle(smallSpec(false, {1, 2, 10}))},
        {"only key frame 0", makeSingle(smallSpec(true, {}))},
        {"key frame 9 of one small block", withPartialKeyFrame(), 9},
        {"screen, run-length, scrambled", screenRecording(BlockCodec::WordRle, AccessMode::Scrambled, 5, true)},
        {"screen, JPEG, scrambled", screenRecording(BlockCodec::Jpeg, AccessMode::Scrambled, 7, true)},
        {"screen, zlib, no cursor", screenRecording(BlockCodec::Zlib, AccessMode::Open, 4, false)},
        {"screen, zlib, only key frame 0", screenRecording(BlockCodec::Zlib, AccessMode::Open, 0, true)},
    };
}

std::vector<std::int32_t> shuffledFrames(std::int32_t count, std::uint32_t seed) {
    std::vector<std::int32_t> frames(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) frames[static_cast<std::size_t>(i)] = i;
    std::shuffle(frames.begin(), frames.end(), std::mt19937(seed));
    return frames;
}

// --- every frame, every way ---

TEST(SeekExactnessTest, EveryFrameWithNothingKept) {
    for (const Recording& rec : recordings()) {
        SCOPED_TRACE(rec.name);
        Harness h;
        const std::string path = h.writeFile(rec.file);
        const std::vector<Played> played = playAll(path);
        h.start(path);
        h.pb().setSeekMemoryBudget(0);
        h.pb().run(PlaybackCommand::Pause);
        for (std::int32_t n : shuffledFrames(h.pb().state().frameCount, 1)) {
            const Bitmap before = h.pb().reader()->frameBitmap();
            ASSERT_TRUE(h.pb().decodetoframe(n)) << n;
            expectSeekState(h, played, n, seekPicture(rec, h.pb().keyFrames(), played, n, before));
            EXPECT_EQ(h.pb().seekCache().size(), 0u);
        }
        EXPECT_TRUE(h.view.messages.empty()) << h.view.messages.front();
    }
}

TEST(SeekExactnessTest, EveryFrameAfterPlayingThrough) {
    for (const Recording& rec : recordings()) {
        SCOPED_TRACE(rec.name);
        Harness h;
        const std::string path = h.writeFile(rec.file);
        const std::vector<Played> played = playAll(path);
        h.start(path);
        h.pb().run(PlaybackCommand::Pause);
        while (h.pb().state().nextFrame < h.pb().state().frameCount) h.pb().FrameStep();
        EXPECT_GT(h.pb().seekCache().size(), 1u);
        const auto& keys = h.pb().keyFrames();
        for (std::int32_t t : shuffledFrames(h.pb().state().frameCount, 2)) {
            Bitmap before = h.pb().reader()->frameBitmap();
            ASSERT_TRUE(h.pb().decodetoframe(t)) << t;
            expectSeekState(h, played, t, seekPicture(rec, keys, played, t, before));
            before = h.pb().reader()->frameBitmap();
            h.pb().run(PlaybackCommand::ShowFrame, t);
            expectShown(h, played, t, stepped(seekPicture(rec, keys, played, t - 1, before), played, t));
        }
        EXPECT_TRUE(h.view.messages.empty()) << h.view.messages.front();
    }
}

TEST(SeekExactnessTest, EveryFrameTwiceWithStatesOfEarlierSeeks) {
    for (const Recording& rec : recordings()) {
        SCOPED_TRACE(rec.name);
        Harness h;
        const std::string path = h.writeFile(rec.file);
        const std::vector<Played> played = playAll(path);
        h.start(path);
        h.pb().run(PlaybackCommand::Pause);
        const auto& keys = h.pb().keyFrames();
        for (std::uint32_t round = 0; round < 2; ++round) {
            for (std::int32_t t : shuffledFrames(h.pb().state().frameCount, 3 + round)) {
                // The second round finds a kept state at (nearly) every frame.
                Bitmap before = h.pb().reader()->frameBitmap();
                ASSERT_TRUE(h.pb().decodetoframe(t)) << t;
                expectSeekState(h, played, t, seekPicture(rec, keys, played, t, before));
                before = h.pb().reader()->frameBitmap();
                h.pb().run(PlaybackCommand::ShowFrame, t);
                Bitmap shown = stepped(seekPicture(rec, keys, played, t - 1, before), played, t);
                expectShown(h, played, t, shown);
                // Stepping on from a seek keeps the playback's states right too.
                if (t + 2 < h.pb().state().frameCount) {
                    h.pb().FrameStep();
                    h.pb().FrameStep();
                    expectShown(h, played, t + 2, stepped(stepped(shown, played, t + 1), played, t + 2));
                }
            }
        }
    }
}

// The full-size pictures' seek, forwards, backwards and by jumps, gives the pictures of reading
// on, also from a key frame whose block is smaller than the frame.
TEST(SeekExactnessTest, FullSizePicturesSoughtInAnyOrderAreThoseOfReadingOn) {
    FullSizeOverlays overlays;
    overlays.clicks = true;
    for (const Recording& rec : recordings()) {
        SCOPED_TRACE(rec.name);
        const MemorySource file(rec.file);
        auto info = readContainer(file);
        ASSERT_TRUE(info) << info.error().message;
        auto section = readSection(file, info->sections.front().range);
        ASSERT_TRUE(section) << section.error().message;
        const BlockAccess access =
            info->accessMode == AccessMode::Scrambled ? BlockAccess::scrambled(info->accessNumber) : BlockAccess::open();
        const std::int32_t count = section->header.frameCount;

        std::vector<Bitmap> readOn;
        FullSizePictures reading(file, *section, access, overlays, playerPainter());
        for (std::int32_t n = 0; n < count; ++n) {
            ASSERT_TRUE(reading.readNext()) << n;
            readOn.push_back(reading.picture());
        }
        std::vector<std::int32_t> backwards = shuffledFrames(count, 0);
        std::sort(backwards.rbegin(), backwards.rend());
        for (const std::vector<std::int32_t>& order : {shuffledFrames(count, 6), backwards}) {
            FullSizePictures pictures(file, *section, access, overlays, playerPainter());
            std::int32_t from = -1;
            for (std::int32_t n : order) {
                auto sought = pictures.seek(n);
                ASSERT_TRUE(sought) << "frame " << n << ": " << sought.error().message;
                EXPECT_EQ(pictures.frame(), n);
                EXPECT_TRUE(pictures.picture() == readOn[static_cast<std::size_t>(n)])
                    << "frame " << n << " sought from frame " << from;
                from = n;
            }
        }
    }
}

TEST(SeekExactnessTest, ACaptionInThePictureIsNotCarriedIntoKeptStates) {
    // The frame step writes the caption into the FrameBitmap on every frame; a seek's picture has
    // none until its step writes it once. States kept during playback must be the seek's.
    ASSERT_TRUE(qt::ensureGuiApplication());
    RecordingSpec recording = smallSpec(true, {});  // one run: states kept between key frames
    recording.caption.text = "Caption";
    recording.caption.x = 2;
    recording.caption.y = 2;
    recording.caption.fontSize = 14;
    Harness cold, warm;
    const std::string path = cold.writeFile(makeSingle(recording));
    for (Harness* h : {&cold, &warm}) {
        h->start(path);
        h->pb().run(PlaybackCommand::Pause);
    }
    cold.pb().setSeekMemoryBudget(0);
    while (warm.pb().state().nextFrame < warm.pb().state().frameCount) warm.pb().FrameStep();
    ASSERT_FALSE(warm.pb().reader()->frameBitmap() == referencePicture(path, recording.frameCount - 1));
    for (std::int32_t n : shuffledFrames(recording.frameCount, 5)) {
        ASSERT_TRUE(cold.pb().decodetoframe(n));
        ASSERT_TRUE(warm.pb().decodetoframe(n));
        EXPECT_TRUE(warm.pb().reader()->frameBitmap() == cold.pb().reader()->frameBitmap()) << n;
    }
}

// --- the jumps and their edge cases ---

TEST(SeekTest, TargetFrameZeroOnlyPlacesTheStream) {
    Harness h;
    RecordingSpec recording = smallSpec(true, {6, 11});
    const std::string path = h.writeFile(makeSingle(recording));
    const std::vector<Played> played = playAll(path);
    h.start(path);
    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::ShowFrame, 15);
    ASSERT_EQ(h.pb().state().keyFrameBar.current, 2);
    h.view.catchUpProgress.clear();
    const int draws = h.view.barDraws;

    h.pb().run(PlaybackCommand::ShowFrame, 0);
    expectShown(h, played, 0);
    EXPECT_TRUE(h.view.catchUpProgress.empty());
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 0);
    EXPECT_EQ(h.view.barCurrent, 0);
    EXPECT_GT(h.view.barDraws, draws);
    EXPECT_EQ(h.view.frameLabel, "帧: 1/24 时间: 0:0/0:2");
}

TEST(SeekTest, CatchUpProgressAndKeyFrameBar) {
    struct Case {
        const char* what;
        std::int32_t n;         // decodetoframe(n)
        std::int32_t key;       // the key frame the catch-up starts from
        std::int32_t segment;   // KeyFrameBar.current afterwards: the segment of frame n + 1
    };
    // Key frames 0, 6, 11, 17 of 24 frames.
    for (const Case& c : {Case{"key frame alone (t = kf + 1)", 6, 6, 1}, Case{"frame 0 alone", 0, 0, 0},
                          Case{"between two key frames", 8, 6, 1}, Case{"just before a key frame", 10, 6, 2},
                          Case{"after the last key frame", 22, 17, 3}, Case{"one after a key frame", 12, 11, 2}}) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.start(smallSpec(true, {6, 11, 17}));
        h.pb().setSeekMemoryBudget(0);
        h.pb().run(PlaybackCommand::Pause);
        h.view.catchUpProgress.clear();
        ASSERT_TRUE(h.pb().decodetoframe(c.n, true));
        std::vector<std::int32_t> expected;
        for (std::int32_t f = c.key + 1; f <= c.n; ++f) expected.push_back((f - c.key) * 272 / (c.n - c.key));
        EXPECT_EQ(h.view.catchUpProgress, expected);
        if (!expected.empty()) {
            EXPECT_EQ(expected.back(), 272);
        }
        EXPECT_EQ(h.pb().state().keyFrameBar.current, c.segment);
        EXPECT_EQ(h.view.barCurrent, c.segment);
    }
}

TEST(SeekTest, CatchUpProgressFromAKeptStateStandsWhereTheKeyFrameWouldHaveBroughtIt) {
    // Key frames 0 and 6: a seek to 9 keeps the state of frame 9; a seek to 14 goes on from it and
    // decodes 10 .. 14 only, but its bar counts from key frame 6, as a seek from there draws it.
    Harness h;
    h.start(smallSpec(true, {6}));
    h.pb().run(PlaybackCommand::Pause);
    ASSERT_TRUE(h.pb().decodetoframe(9));
    ASSERT_TRUE(h.pb().seekCache().contains(9));
    h.view.catchUpProgress.clear();
    ASSERT_TRUE(h.pb().decodetoframe(14, true));
    EXPECT_EQ(h.view.catchUpProgress, (std::vector<std::int32_t>{136, 170, 204, 238, 272}));
}

TEST(SeekTest, WithoutProgressNothingIsDrawnOnThePositioningBar) {
    Harness h;
    h.start(smallSpec(true, {6}));
    h.pb().run(PlaybackCommand::Pause);
    ASSERT_TRUE(h.pb().decodetoframe(20));
    EXPECT_TRUE(h.view.catchUpProgress.empty());
}

TEST(SeekTest, AFrameBetweenTwoKeyFramesMarksTheEarlier) {
    Harness h;
    h.start(smallSpec(true, {6, 11, 17}));
    h.pb().run(PlaybackCommand::Pause);
    for (auto [t, current] : {std::pair{8, 1}, std::pair{16, 2}, std::pair{11, 2}, std::pair{5, 0}, std::pair{23, 3}}) {
        h.pb().run(PlaybackCommand::ShowFrame, t);
        EXPECT_EQ(h.pb().state().keyFrameBar.current, current) << t;
        EXPECT_EQ(h.view.barCurrent, current) << t;
    }
}

TEST(SeekTest, SameTargetTwiceGivesTheSameFrame) {
    Harness h;
    h.start(smallSpec(true, {6, 11, 17}));
    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::ShowFrame, 14);
    const Bitmap picture = h.pb().reader()->frameBitmap();
    const auto cursor = h.pb().reader()->cursorImage();
    const PointF pos = h.pb().reader()->cursorPos();
    h.pb().FrameStep();
    h.pb().run(PlaybackCommand::ShowFrame, 14);
    EXPECT_TRUE(h.pb().reader()->frameBitmap() == picture);
    EXPECT_TRUE(sameCursor(h.pb().reader()->cursorImage(), cursor));
    EXPECT_EQ(h.pb().reader()->cursorPos(), pos);
}

TEST(SeekTest, RequestsOutsideTheSectionChangeNothing) {
    Harness h;
    h.start(smallSpec(true, {6, 11}));
    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::ShowFrame, 9);
    const Bitmap picture = h.pb().reader()->frameBitmap();
    const std::int64_t stream = h.pb().reader()->streamPosition();
    const PointF next = h.pb().reader()->nextCursorPos();
    const int draws = h.view.barDraws;
    const std::size_t labels = h.view.frameLabels.size();
    const std::size_t progress = h.view.catchUpProgress.size();

    EXPECT_FALSE(h.pb().decodetoframe(24));
    EXPECT_FALSE(h.pb().decodetoframe(1000, true));
    Bitmap target(3, 3, 0xFF123456u);
    const Bitmap untouched = target;
    EXPECT_FALSE(h.pb().decodekeyframe(3, target));
    EXPECT_FALSE(h.pb().decodekeyframe(-1, target));
    h.pb().run(PlaybackCommand::ShowFrame, 24);
    h.pb().run(PlaybackCommand::ShowFrame, -1);
    h.pb().run(PlaybackCommand::KeyFrame, 3);

    EXPECT_TRUE(target == untouched);
    EXPECT_TRUE(h.pb().reader()->frameBitmap() == picture);
    EXPECT_EQ(h.pb().reader()->streamPosition(), stream);
    EXPECT_EQ(h.pb().reader()->nextCursorPos(), next);
    EXPECT_EQ(h.pb().state().nextFrame, 10);
    EXPECT_EQ(h.view.barDraws, draws);
    EXPECT_EQ(h.view.frameLabels.size(), labels);
    EXPECT_EQ(h.view.catchUpProgress.size(), progress);
    EXPECT_TRUE(h.view.messages.empty());
}

TEST(SeekTest, DecodeKeyFrameRebuildsItAlone) {
    Harness h;
    RecordingSpec recording = smallSpec(true, {6, 11});
    const std::string path = h.writeFile(makeSingle(recording));
    const std::vector<Played> played = playAll(path);
    h.start(path);
    h.pb().run(PlaybackCommand::Pause);
    Bitmap target(5, 5);
    ASSERT_TRUE(h.pb().decodekeyframe(2, target));
    EXPECT_TRUE(target == played[11].picture);
    EXPECT_EQ(h.pb().reader()->cursorPos(), played[11].cursorPos);
    EXPECT_TRUE(sameCursor(h.pb().reader()->cursorImage(), played[11].cursor));
    EXPECT_EQ(h.pb().reader()->recordStart(), played[11].nextRecord);
}

TEST(JumpTest, RestartAtKeyFrameShowsItAndMovesTheSoundOnlyWhilePlaying) {
    struct Case {
        const char* what;
        std::optional<PlaybackCommand> mode;  // none: playing
        bool soundMoves;
    };
    for (const Case& c : {Case{"playing", std::nullopt, true}, Case{"paused", PlaybackCommand::Pause, false},
                          Case{"fast", PlaybackCommand::Fast, false}}) {
        SCOPED_TRACE(c.what);
        Harness h;
        RecordingSpec recording = smallSpec(true, {6, 11, 17});
        recording.soundMs = 3000;
        const std::string path = h.writeFile(makeSingle(recording));
        const std::vector<Played> played = playAll(path);
        h.start(path);
        if (c.mode) h.pb().run(*c.mode);
        h.run(250);
        h.sound.commands.clear();
        const int draws = h.view.barDraws;

        h.pb().run(PlaybackCommand::KeyFrame, 2);
        expectShown(h, played, 11);
        EXPECT_EQ(h.view.barCurrent, 2);
        EXPECT_GT(h.view.barDraws, draws);
        EXPECT_EQ(h.view.frameLabel, "帧: 12/24 时间: 0:1/0:2");
        if (c.soundMoves)
            EXPECT_EQ(h.sound.commands, (std::vector{WaveAudioCommand::stop(), WaveAudioCommand::playFrom(1100)}));
        else
            EXPECT_TRUE(h.sound.commands.empty());
    }
}

TEST(JumpTest, PlayRangeStartsAtItsFrame) {
    for (std::int32_t a : {0, 6, 9, 17, 20}) {
        SCOPED_TRACE(a);
        Harness h;
        RecordingSpec recording = smallSpec(true, {6, 11, 17});
        const std::string path = h.writeFile(makeSingle(recording));
        const std::vector<Played> played = playAll(path);
        h.start(path, "playfromto(" + std::to_string(a) + ",22)");
        ASSERT_TRUE(h.pb().playRange().active);
        expectShown(h, played, a);
        h.runFrames(1);
        expectShown(h, played, a + 1);
    }
}

// --- key frame indexes that cannot be used ---

TEST(KeyFrameIndexTest, AnUnusableIndexIsReportedOnceAndSeeksStartAtFrameZero) {
    RecordingSpec recording = smallSpec(true, {6, 11});
    const authoring::SectionSpec good = makeSection(recording);
    // Offsets of the real key frames, for indexes that are wrong in one point only.
    const std::string off6 = good.keyFrameIndexText.substr(good.keyFrameIndexText.find("6\r\n") + 3);
    const std::string firstPair = "0\r\n160\r\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const std::string k6 = "6\r\n" + off6.substr(0, off6.find("\r\n")) + "\r\n";
    const std::int32_t k6Offset = std::stoi(off6.substr(0, off6.find("\r\n")));
    for (const Case& c : {
             Case{"empty", ""},
             Case{"not a number", firstPair + "six\r\n" + std::to_string(k6Offset) + "\r\n"},
             Case{"not ascending", firstPair + k6 + "3\r\n" + std::to_string(k6Offset + 50) + "\r\n"},
             Case{"not frame 0 first", k6},
             Case{"frame 0 at another offset", "0\r\n164\r\n" + k6},
             Case{"offset past the frame data", firstPair + "6\r\n99999999\r\n"},
             Case{"offset inside the header", firstPair + "6\r\n20\r\n"},
             Case{"offset not at the key frame's record", firstPair + "6\r\n" + std::to_string(k6Offset + 16) + "\r\n"},
             Case{"frame beyond the section", firstPair + k6 + "24\r\n" + std::to_string(k6Offset + 100) + "\r\n"},
         }) {
        SCOPED_TRACE(c.what);
        authoring::SectionSpec section = good;
        section.keyFrameIndexText = c.text;
        Harness h;
        const std::string path = h.writeFile(authoring::writeSingle(authoring::fakeProgramImage(), section));
        const std::vector<Played> played = playAll(path);
        h.start(path);
        ASSERT_EQ(h.view.messages.size(), 1u);
        EXPECT_NE(h.view.messages[0].find("key frame index"), std::string::npos) << h.view.messages[0];
        ASSERT_EQ(h.pb().keyFrames().size(), 1u);
        EXPECT_EQ(h.pb().keyFrames()[0].frame, 0);
        EXPECT_EQ(h.pb().keyFrames()[0].offset, 160);
        EXPECT_EQ(h.pb().state().keyFrameBar.markCount, 1);

        h.pb().run(PlaybackCommand::Pause);
        h.pb().setSeekMemoryBudget(0);
        for (std::int32_t t : {23, 7, 12, 0}) {
            h.pb().run(PlaybackCommand::ShowFrame, t);
            expectShown(h, played, t);
        }
        // Looping restarts do not say it again.
        h.pb().run(PlaybackCommand::Restart);
        EXPECT_EQ(h.view.messages.size(), 1u);
    }
}

TEST(KeyFrameIndexTest, AGoodIndexIsUsedAsItIs) {
    Harness h;
    h.start(smallSpec(true, {6, 11}));
    EXPECT_TRUE(h.view.messages.empty());
    ASSERT_EQ(h.pb().keyFrames().size(), 3u);
    EXPECT_EQ(h.pb().keyFrames()[2].frame, 11);
    EXPECT_EQ(h.pb().state().keyFrameBar.markCount, 3);
}

// --- the memory kept ---

TEST(SeekMemoryTest, KeptStatesStayWithinTheBudget) {
    Harness h;
    RecordingSpec recording = smallSpec(true, {});
    recording.frameCount = 200;
    recording.frames.clear();
    h.start(recording);
    h.pb().run(PlaybackCommand::Pause);
    const std::size_t picture = 64 * 48 * 4;
    h.pb().setSeekMemoryBudget(6 * picture);
    while (h.pb().state().nextFrame < h.pb().state().frameCount) h.pb().FrameStep();
    for (std::int32_t t : shuffledFrames(200, 9)) h.pb().run(PlaybackCommand::ShowFrame, t);
    EXPECT_LE(h.pb().seekMemory(), 6 * picture);
    EXPECT_GT(h.pb().seekCache().size(), 2u);
    EXPECT_TRUE(h.pb().reader()->frameBitmap() == referencePicture(h.dir + "/player.bin", h.pb().state().nextFrame - 1));
}

}  // namespace
}  // namespace sr::engine::test
