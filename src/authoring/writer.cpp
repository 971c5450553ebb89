/*
 * Assembles the bytes of a recording file: a program image followed by one section, or by several
 * sections and a directory. encodeSection lays out a section as sound, header, frames, clicks, key
 * frame index, settings and trailer, and both file writers append its result to the image. Because
 * a section stores its own position in the file, its data offset has to be known before it is
 * encoded. Offsets are signed 32-bit, so sizes are checked before they are narrowed, and input
 * that does not fit throws std::invalid_argument.
 */
#include "authoring/writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "authoring/byte_writer.h"
#include "container/password.h"
#include "container/text_encoding.h"

namespace sr::authoring {

namespace {

constexpr std::size_t kCaptionTextBytes = 40;
constexpr std::size_t kFontNameField = 20;
constexpr std::size_t kTitleField = 24;
constexpr std::size_t kSectionNameField = 52;
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

void require(bool ok, const std::string& what) {
    if (!ok) throw std::invalid_argument(what);
}

// Narrows a size for a 32-bit length field, throwing where a plain cast would wrap to a negative
// number; 2^31 - 1 itself still passes.
std::int32_t checkedLength(std::size_t n, const char* what) {
    require(n <= static_cast<std::size_t>(kMaxOffset), std::string(what) + " is longer than 2^31 - 1 bytes");
    return static_cast<std::int32_t>(n);
}

// 160 bytes: frame parameters, 40 bytes the player passes over, then the CaptionBlock.
void writeSectionHeader(ByteWriter& w, const SectionSpec& s) {
    const CaptionSpec& c = s.caption;
    Bytes text = utf8ToGbk(c.text);
    // A caption that is too long is refused, while the font name below is cut to fit.
    require(text.size() <= kCaptionTextBytes, "caption text \"" + c.text + "\" is " + std::to_string(text.size()) +
                                                  " GBK bytes; the caption holds at most 40");
    std::array<std::uint8_t, kCaptionTextBytes> caption{};  // zero-filled: a shorter text is terminated
    std::copy(text.begin(), text.end(), caption.begin());
    // Runs over all 40 bytes, the zero padding included, so it has to come after the copy.
    unscramblecaption(caption);  // its own inverse: scrambles plain text

    w.u32(0);
    w.i32(s.frameWidth);
    w.i32(s.frameHeight);
    w.i32(s.frameCount);
    w.u32(0);
    w.i32(s.framePeriod);
    w.zeros(12);
    w.u32(s.cursorFlag);
    w.zeros(40);
    w.bytes(caption);
    w.i32(c.x);
    w.i32(c.y);
    w.i32(c.fontSize);
    w.field(gbkText(c.fontName, kFontNameField - 1), kFontNameField);
    w.u32(c.colour);
    w.u8(c.bold);
    w.u8(c.italic);
    w.u8(c.underline);
    w.u8(c.strikeOut);
}

// The fields carry no tags, so the order and width of these writes are the format; swapping two
// lines would still give the right size but the wrong settings.
void writeDisplaySettings(ByteWriter& w, const DisplaySettings& d) {
    w.u32(d.windowColour);
    w.u32(d.maximized);
    w.u32(d.positionGiven);
    w.i32(d.left);
    w.i32(d.top);
    w.u32(d.bordered);
    w.u32(d.loop);
    w.u32(d.autoScale);
    w.u32(d.exitAtEnd);
    w.u32(d.showTime);
    w.u32(d.fullScreen);
    w.u32(d.menuAllowed);
    w.u32(d.controlWindowAllowed);
    w.u32(d.controlWindowAtStart);
    w.bytes(d.titleRaw);
    w.i32(d.blockCodec);
    w.i32(d.soundCodec);
    w.u32(d.progressWindow);
    w.u32(d.clickLookup);
    w.u32(d.clickMarks);
    w.bytes(d.reserved);
}

// dataOffset is the same value that encodeSection used for the sound-end word, so the two stay
// consistent even when it is not the section's real position.
void writePlayerTrailer(ByteWriter& w, std::uint32_t scrambleNumber, std::uint32_t passwordDigest,
                        std::int32_t dataOffset) {
    w.u32(scrambleNumber);
    w.u32(passwordDigest);
    w.zeros(20);
    w.i32(dataOffset);
    w.text(kPlayerMagic);
    w.zeros(3);
}

void requireFileSize(std::size_t size) {
    require(size <= static_cast<std::size_t>(kMaxOffset), "the file would be " + std::to_string(size) +
                                                              " bytes; its offsets are signed 32-bit");
}

}  // namespace

// Two CRLF-ended lines for each key frame: frame 50 at offset 1234 becomes "50", then "1234". An
// empty list gives an empty text.
std::string keyFrameText(const std::vector<KeyFrame>& keyFrames) {
    std::string text;
    for (const KeyFrame& k : keyFrames) {
        text += std::to_string(k.frame) + "\r\n" + std::to_string(k.offset) + "\r\n";
    }
    return text;
}

// Eight lines for each click: frame, x, y, kind and four zeros. The zeros hold places, so leaving
// them out would shift the clicks that follow.
std::string clickText(const std::vector<ClickSpec>& clicks) {
    std::string text;
    for (const ClickSpec& c : clicks) {
        text += std::to_string(c.frame) + "\r\n" + std::to_string(c.x) + "\r\n" + std::to_string(c.y) + "\r\n" +
                std::to_string(c.kind) + "\r\n0\r\n0\r\n0\r\n0\r\n";
    }
    return text;
}

// Cuts the text to maxBytes without splitting a two-byte character. One ASCII letter and two
// Chinese characters take 5 bytes; with maxBytes 4 the loop keeps 1, then 3, and stops because 5
// is too many.
Bytes gbkText(std::string_view text, std::size_t maxBytes) {
    Bytes gbk = utf8ToGbk(text);
    // A GBK lead byte (0x81..0xFE) starts a two-byte character; every other byte is one character.
    std::size_t keep = 0;
    while (keep < gbk.size()) {
        std::size_t width = gbk[keep] >= 0x81 && gbk[keep] <= 0xFE ? 2 : 1;
        if (keep + width > maxBytes) break;
        keep += width;
    }
    // A lead byte at the very end counts as two bytes and takes keep one past the size; the
    // minimum stops resize from adding a byte.
    gbk.resize(std::min(keep, gbk.size()));
    return gbk;
}

// Clearing first removes the rest of a longer earlier title, and the limit of 23 bytes leaves a
// zero after the text in the 24-byte field.
void setTitle(DisplaySettings& settings, std::string_view title) {
    settings.titleRaw.fill(0);
    Bytes gbk = gbkText(title, kTitleField - 1);
    std::copy(gbk.begin(), gbk.end(), settings.titleRaw.begin());
}

// The digest is taken over the GBK bytes, not the UTF-8 ones, so a password with Chinese
// characters must go through this conversion to give the same number.
std::uint32_t digestOfPassword(std::string_view password) {
    Bytes gbk = utf8ToGbk(password);
    return passwordDigest(gbk);
}

DisplaySettings defaultSettings(const std::string& title) {
    DisplaySettings d;
    d.bordered = 1;
    d.menuAllowed = 1;
    d.controlWindowAllowed = 1;
    d.blockCodec = 2;
    // Holds only for a section without sound; encodeSection replaces it with the codec of the
    // sound it writes.
    d.soundCodec = 1;
    d.progressWindow = 1;
    d.clickLookup = 1;
    d.clickMarks = 1;
    setTitle(d, title);
    return d;
}

Bytes encodeDisplaySettings(const DisplaySettings& settings) {
    Bytes out;
    out.reserve(kDisplaySettingsSize);
    ByteWriter w(out);
    writeDisplaySettings(w, settings);
    return out;
}

Bytes encodeSectionHeader(const SectionSpec& section) {
    Bytes out;
    out.reserve(kSectionHeaderSize);
    ByteWriter w(out);
    writeSectionHeader(w, section);
    return out;
}

Bytes encodeSection(const SectionSpec& section, std::int32_t dataOffset) {
    SectionLayout layout;
    return encodeSection(section, dataOffset, layout);
}

// Encodes one section and records where each part starts, counted from the section's first byte
// and not from the file's. dataOffset is the position to be written into the section; it may
// differ from the real one and may be negative.
Bytes encodeSection(const SectionSpec& section, std::int32_t dataOffset, SectionLayout& layout) {
    Bytes sound;
    DisplaySettings settings = section.settings;
    std::int32_t soundEndWord = 0;
    if (section.sound) {
        sound = encodeSound(*section.sound);
        // Changed in a local copy, so the settings written always name the codec of the sound
        // block beside them.
        settings.soundCodec = section.sound->codec;
        // S is where the SectionHeader stood when the section began at D.
        std::int64_t s = std::int64_t{dataOffset} + 4 + static_cast<std::int64_t>(sound.size());
        // Summed in 64 bits so that an overflow is caught here. With D = 1000 and 500 bytes of
        // sound the word is 1504, and the header stands 504 bytes into the section.
        require(s <= kMaxOffset && s >= std::numeric_limits<std::int32_t>::min(),
                "sound-end word D + 4 + sound size = " + std::to_string(s) + " is outside the signed 32-bit range");
        // Reachable only with a negative data offset, such as -504 with 500 bytes of sound.
        require(s != 0, "sound-end word would be 0 (data offset " + std::to_string(dataOffset) +
                            "), which reads as a section without sound");
        soundEndWord = static_cast<std::int32_t>(s);
    }
    const std::int32_t clickLength = checkedLength(section.clickListText.size(), "ClickList text");
    const std::int32_t keyFrameLength = checkedLength(section.keyFrameIndexText.size(), "KeyFrameIndex text");

    Bytes out;
    ByteWriter w(out);
    // Reset only after the checks above, so if they throw, the caller's layout is untouched. A
    // caption that is too long throws later, when the layout is partly filled.
    layout = SectionLayout{};
    layout.soundEndWord = soundEndWord;
    w.i32(soundEndWord);
    layout.soundBlock = static_cast<std::int64_t>(w.size());
    w.bytes(sound);
    layout.header = static_cast<std::int64_t>(w.size());
    writeSectionHeader(w, section);
    layout.frames = static_cast<std::int64_t>(w.size());
    // The records are copied as they are; the header's frameCount comes from the spec and is not
    // counted from them.
    w.bytes(section.frameRecords);
    layout.clickList = static_cast<std::int64_t>(w.size());
    w.text(section.clickListText);
    // The length follows its text, so a reader working back from the section's end can find where
    // the text starts.
    w.i32(clickLength);
    layout.keyFrameIndex = static_cast<std::int64_t>(w.size());
    w.text(section.keyFrameIndexText);
    w.i32(keyFrameLength);
    layout.settings = static_cast<std::int64_t>(w.size());
    writeDisplaySettings(w, settings);
    layout.trailer = static_cast<std::int64_t>(w.size());
    writePlayerTrailer(w, section.scrambleNumber, section.passwordDigest, dataOffset);
    layout.size = static_cast<std::int64_t>(w.size());
    requireFileSize(out.size());
    return out;
}

Bytes writeSingle(const Bytes& programImage, const SectionSpec& section, std::uint32_t scrambleNumber,
                  std::uint32_t passwordDigest) {
    // Has to come before the size is cast to the section's data offset.
    requireFileSize(programImage.size());
    SectionSpec sectionSpec = section;
    // The arguments replace whatever numbers the given section carries; writeMulti leaves each
    // section its own.
    sectionSpec.scrambleNumber = scrambleNumber;
    sectionSpec.passwordDigest = passwordDigest;
    Bytes out = programImage;
    Bytes body = encodeSection(sectionSpec, static_cast<std::int32_t>(programImage.size()));
    out.insert(out.end(), body.begin(), body.end());
    // Image and section can each be within the limit while their sum is not.
    requireFileSize(out.size());
    return out;
}

// Sections are appended one after another while their directory entries collect in a separate
// table, which is written after the last one. The scramble number and digest given here go only
// into the directory's end.
Bytes writeMulti(const Bytes& programImage, const std::vector<NamedSection>& sections, std::uint32_t scrambleNumber,
                 std::uint32_t passwordDigest) {
    require(!sections.empty() && sections.size() <= static_cast<std::size_t>(kMaxSections),
            "a multi-section file holds 1 to 50 sections, not " + std::to_string(sections.size()));
    requireFileSize(programImage.size());
    Bytes out = programImage;
    Bytes table;
    ByteWriter t(table);
    for (const NamedSection& named : sections) {
        // The cast fits because the size was checked before the loop and again after each append.
        // With a 1000-byte image and a first section of 600 bytes, the entries run 1000 to 1600,
        // then from 1600.
        const auto start = static_cast<std::int32_t>(out.size());
        // writtenDataOffset changes only what the section says about itself; the directory entry
        // keeps the real start and end.
        Bytes body = encodeSection(named.section, named.writtenDataOffset.value_or(start));
        out.insert(out.end(), body.begin(), body.end());
        requireFileSize(out.size());
        t.field(gbkText(named.name, kSectionNameField - 1), kSectionNameField);
        t.i32(start);
        t.i32(static_cast<std::int32_t>(out.size()));
        t.zeros(20);
    }
    ByteWriter w(out);
    w.bytes(table);
    w.zeros(12);
    w.i32(static_cast<std::int32_t>(sections.size()));
    w.u32(scrambleNumber);
    w.u32(passwordDigest);
    w.zeros(32);
    w.text(kDirectoryMagic);
    w.u8(0);
    w.zeros(2);
    requireFileSize(out.size());
    return out;
}

Bytes fakeProgramImage(std::size_t size) {
    require(size >= 2, "a program image needs at least the 2 bytes \"MZ\"");
    Bytes image(size);
    image[0] = 'M';
    image[1] = 'Z';
    // xorshift32 from a fixed seed: varied bytes, identical on every call.
    std::uint32_t x = 0x2545F491u;
    // The state must not start at 0, since xorshift would then yield only zeros. The top byte of
    // each step is used.
    for (std::size_t i = 2; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = static_cast<std::uint8_t>(x >> 24);
    }
    return image;
}

}  // namespace sr::authoring
