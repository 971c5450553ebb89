// Telling player files from other files before anything else is asked or read: ordinary programs,
// random bytes and cut player files are refused; every player file the reader accepts passes,
// whatever its trailer magic holds.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "authoring/writer.h"
#include "container/section.h"

namespace sr {
namespace {

// The standard fixes the output of mt19937, so a seed gives the same bytes everywhere and a
// failing case can be repeated.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// An executable's shape: an ELF identification and header, then code-like bytes and long runs of
// zeros (padding and tables), as programs have.
Bytes elfLike(std::size_t n, unsigned seed) {
    // `n` must be at least 24, the size of the identification and header bytes copied over the
    // start.
    Bytes b = randomBytes(n, seed);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x3E, 0, 1, 0, 0, 0};
    std::memcpy(b.data(), ident, sizeof ident);
    // 1 KB of zeros in every 8 KB, starting at 4096; a file of 8192 bytes gets one such run.
    for (std::size_t at = 4096; at + 1024 <= n; at += 8192) std::memset(b.data() + at, 0, 1024);
    return b;
}

// A file that cannot be opened comes back empty, which the refusal test then treats like its own
// empty case.
Bytes readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    Bytes b;
    std::uint8_t buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

authoring::SectionSpec recording(bool sound, const std::string& caption = "") {
    authoring::ScreenRecordingParams params;
    params.width = 64;
    params.height = 64;
    params.frameCount = 6;
    params.keyFrameInterval = 3;
    authoring::SectionSpec section = authoring::screenRecordingSection(params);
    section.settings = authoring::defaultSettings("Test");
    // The settings are made apart from the frames, so the codec that packed the frames has to be
    // copied in; otherwise the section could name another one than its blocks use.
    section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
    section.caption.text = caption;
    if (sound) section.sound = authoring::SoundSpec{authoring::toneWav(300, 8000), 1};
    return section;
}

Bytes single(bool sound = true) { return authoring::writeSingle(authoring::fakeProgramImage(), recording(sound)); }

// `file` with the nine bytes of the single recording's trailer magic (at E - 12) and the byte after
// them replaced.
Bytes withMagic(Bytes file, const std::string& magic, std::uint8_t after) {
    // Nine bytes are copied without a look at the length, so `magic` must hold at least nine and
    // `file` at least twelve. They fill E - 12 to E - 4, and `after` goes to E - 3.
    std::memcpy(file.data() + file.size() - 12, magic.data(), 9);
    file[file.size() - 3] = after;
    return file;
}

// `keep` must not exceed the size, since resize would then add zeros instead of cutting.
Bytes cut(Bytes file, std::size_t keep) {
    file.resize(keep);
    return file;
}

// The offsets stored in the file stay as they were while the bytes move forward, so each absolute
// position now points `n` bytes too far.
Bytes withoutFirst(const Bytes& file, std::size_t n) { return Bytes(file.begin() + static_cast<std::ptrdiff_t>(n), file.end()); }

TEST(RecognisePlayerFile, FilesWithoutARecordingAreRefused) {
    struct Case {
        std::string what;
        Bytes file;
    };
    const Bytes good = single();
    // The sizes sit at the edges: 43 bytes is one short of a trailer, and the cuts take away one
    // byte, the whole 44-byte trailer or half the file. The directory magic on random bytes has
    // the right ending, but nothing behind it fits.
    std::vector<Case> cases = {
        {"empty", {}},
        {"shorter than a trailer", randomBytes(43, 1)},
        {"all zeros", Bytes(100000, 0)},
        {"text", Bytes(3000, 'a')},
        {"ELF-like, 8 KB", elfLike(8192, 2)},
        {"ELF-like, 200 KB", elfLike(200000, 3)},
        {"random, 100 bytes", randomBytes(100, 4)},
        {"random, 1 MB", randomBytes(1 << 20, 5)},
        {"the directory magic on random bytes", withMagic(randomBytes(5000, 6), "kavuroedj", 0)},
        {"the program image alone", authoring::fakeProgramImage()},
        {"a player file without its last byte", cut(good, good.size() - 1)},
        {"a player file without its trailer", cut(good, good.size() - 44)},
        {"a player file cut in half", cut(good, good.size() / 2)},
        {"a player file whose program image lost its first 100 bytes", withoutFirst(good, 100)},
    };
    // Fifty more files, from 5066 to 9819 bytes long, so that the trailer's place differs from one
    // to the next.
    for (int seed = 10; seed < 60; ++seed) cases.push_back({"random seed " + std::to_string(seed), randomBytes(4096 + 97 * seed, seed)});
    for (const char* program : {"/bin/true", "/bin/ls", "/bin/sh"}) {
        // Real programs are used where the machine has them; a missing one is left out and does
        // not fail the test.
        if (std::filesystem::exists(program)) cases.push_back({program, readFile(program)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MemorySource file(c.file);
        auto recognised = recognisePlayerFile(file);
        if (recognised) {
            // Recorded without stopping, so one wrongly accepted file does not hide the others;
            // the `continue` keeps error() from being asked of a success.
            ADD_FAILURE() << "taken for a player file";
            continue;
        }
        // A refusal has to carry a text that can be shown.
        EXPECT_FALSE(recognised.error().message.empty());
    }
}

TEST(RecognisePlayerFile, EveryPlayerFileTheReaderAcceptsPasses) {
    // multiSection is false unless a case sets it, so the single recordings also check that they
    // are not taken for directories.
    struct Case {
        std::string what;
        Bytes file;
        bool multiSection = false;
    };
    const Bytes good = single();
    const std::vector<authoring::NamedSection> named = {{"one", recording(true, "caption"), std::nullopt},
                                                        {"two", recording(false), std::nullopt},
                                                        {"moved", recording(true), 12345}};
    // A single recording passes with any magic. The directory magic followed by '!' instead of a
    // zero byte must still count as single, since the zero belongs to the directory's mark.
    const std::vector<Case> cases = {
        {"single, the authoring tool's magic", good},
        {"single, without sound", single(false)},
        {"single, a caption", authoring::writeSingle(authoring::fakeProgramImage(), recording(true, "标题"))},
        {"single, scrambled", authoring::writeSingle(authoring::fakeProgramImage(), recording(true), 77, 0)},
        {"single, a play password", authoring::writeSingle(authoring::fakeProgramImage(), recording(true), 0,
                                                           authoring::digestOfPassword("pw"))},
        {"single, magic of zeros", withMagic(good, std::string(9, '\0'), 0)},
        {"single, other letters", withMagic(good, "xxxxxxxxx", 0)},
        {"single, the directory magic without its zero byte", withMagic(good, "kavuroedj", '!')},
        {"single, no program image before it", authoring::writeSingle(authoring::fakeProgramImage(2), recording(true))},
        {"multi-section", authoring::writeMulti(authoring::fakeProgramImage(), named), true},
        {"multi-section, a play password", authoring::writeMulti(authoring::fakeProgramImage(), named, 0, 99), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MemorySource file(c.file);
        auto recognised = recognisePlayerFile(file);
        // Stops here on a refusal, because the checks below dereference the result.
        ASSERT_TRUE(recognised) << recognised.error().message;
        EXPECT_EQ(recognised->multiSection, c.multiSection);
        // What passes is what readSection then reads.
        EXPECT_TRUE(readSection(file, recognised->sections.front().range));
    }
}

}  // namespace
}  // namespace sr
