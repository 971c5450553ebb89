/*
 * Finds the recordings in a player file by reading it from its end. A magic near the last byte
 * decides between a file with a section table and one with a single recording; either path parses
 * its fixed-size trailer, checks each section's byte range and fills in the same ContainerInfo.
 * The access mode and its number come from two trailer words by the same rule for both kinds. Only
 * trailers and the table are read here, not the sections' contents, and the first failed check
 * ends the whole read with an error.
 */
#include "container/container.h"

#include <algorithm>
#include <cstring>

#include "container/text_encoding.h"

namespace sr {

namespace {

// The section's DisplaySettings, PlayerTrailer and the two list length words: the least a section
// range can hold (both list texts empty).
constexpr std::int64_t kSectionTailSize = 232;
// The test covers the bytes from E - 12 to E - 3, E being the file size; the last two bytes are
// not compared.
constexpr std::int64_t kMagicOffsetFromEnd = 12;
constexpr std::int64_t kMagicTestSize = 10;  // the nine letters and the zero byte
constexpr std::int64_t kSectionNameSize = 52;

std::string rangeText(std::int64_t start, std::int64_t end) { return std::to_string(start) + ".." + std::to_string(end); }

bool isDirectoryMagic(std::span<const std::uint8_t> bytes) {
    // kDirectoryMagic includes its terminating zero: the zero byte at E - 3 is part of the test.
    return bytes.size() == kMagicTestSize && std::memcmp(bytes.data(), kDirectoryMagic, kMagicTestSize) == 0;
}

// The checks every section range gets, whatever the kind of file.
Result<void> checkSectionRange(const std::string& who, SectionRange r, std::int64_t fileSize, std::int64_t tableStart) {
    // Must come first: with start <= end settled, the length computed further down cannot be
    // negative.
    if (r.start < 0 || r.end > fileSize || r.start > r.end)
        return makeError(who + ": range " + rangeText(r.start, r.end) + " does not lie inside the file (size " +
                         std::to_string(fileSize) + ")");
    // The end is exclusive, so a section may stop exactly where the table starts.
    if (r.end > tableStart)
        return makeError(who + ": range " + rangeText(r.start, r.end) + " overlaps the section table at " +
                         rangeText(tableStart, fileSize));
    if (r.end - r.start < kSectionTailSize)
        return makeError(who + ": range " + rangeText(r.start, r.end) + " holds " + std::to_string(r.end - r.start) +
                         " bytes, fewer than the " + std::to_string(kSectionTailSize) +
                         " that its trailer, settings and list lengths take");
    return {};
}

// A nonzero scramble number wins even when a password digest is present as well. With both zero
// the mode is Open and `number` is set to 0.
AccessMode chooseAccess(std::uint32_t scrambleNumber, std::uint32_t passwordDigest, std::uint32_t& number) {
    if (scrambleNumber != 0) {
        number = scrambleNumber;
        return AccessMode::Scrambled;
    }
    number = passwordDigest;
    return passwordDigest != 0 ? AccessMode::Password : AccessMode::Open;
}

Result<ContainerInfo> readMulti(const ByteSource& file, ContainerInfo info) {
    const std::int64_t fileSize = info.fileSize;
    // The caller has only made sure of 44 bytes, so a file of 50 bytes with the magic in place
    // gets this far and is refused here.
    if (fileSize < kDirectoryTrailerSize)
        return makeError("file of " + std::to_string(fileSize) + " bytes ends in the directory magic but is smaller than a " +
                         std::to_string(kDirectoryTrailerSize) + "-byte directory trailer");
    std::array<std::uint8_t, kDirectoryTrailerSize> raw{};
    SR_TRY(file.readAt(fileSize - kDirectoryTrailerSize, raw));
    DirectoryTrailer dir = DirectoryTrailer::parse(raw);

    // The count comes from the file, so it is bounded before it sizes the table read and the
    // reserve below.
    if (dir.sectionCount < 1 || dir.sectionCount > kMaxSections)
        return makeError("directory trailer: section count " + std::to_string(dir.sectionCount) + " is not in 1.." +
                         std::to_string(kMaxSections));
    const std::int64_t tableSize = kSectionEntrySize * dir.sectionCount;
    // The table sits directly before the directory trailer, so its start is found by counting back
    // from the end of the file.
    const std::int64_t tableStart = fileSize - kDirectoryTrailerSize - tableSize;
    if (tableStart < 0)
        return makeError("section table of " + std::to_string(dir.sectionCount) + " entries (" + std::to_string(tableSize) +
                         " bytes) does not fit before the directory trailer (file size " + std::to_string(fileSize) + ")");
    Bytes table = SR_TRY(file.readBytes(tableStart, tableSize));

    info.multiSection = true;
    info.sectionCount = dir.sectionCount;
    info.sections.reserve(static_cast<std::size_t>(dir.sectionCount));
    for (std::int32_t i = 0; i < dir.sectionCount; ++i) {
        const std::uint8_t* e = table.data() + kSectionEntrySize * i;
        SectionEntry entry;
        // The name field is fixed at 52 bytes and the name ends at its first zero. The bytes as
        // stored are kept beside the UTF-8 text.
        auto name = untilZero(std::span<const std::uint8_t>(e, kSectionNameSize));
        entry.rawName.assign(name.begin(), name.end());
        entry.name = gbkToUtf8(name);
        // Read as signed: a stored value with its top bit set turns negative, which the range
        // check then refuses.
        entry.range.start = loadI32(e + 52);
        entry.range.end = loadI32(e + 56);
        // Messages count sections from 1. One bad range fails the whole file, so a returned list
        // has all its sections checked.
        SR_TRY(checkSectionRange("section " + std::to_string(i + 1), entry.range, fileSize, tableStart));
        info.sections.push_back(std::move(entry));
    }
    info.accessMode = chooseAccess(dir.scrambleNumber, dir.passwordDigest, info.accessNumber);
    return info;
}

Result<ContainerInfo> readSingle(const ByteSource& file, ContainerInfo info) {
    const std::int64_t fileSize = info.fileSize;
    std::array<std::uint8_t, kPlayerTrailerSize> raw{};
    SR_TRY(file.readAt(fileSize - kPlayerTrailerSize, raw));
    PlayerTrailer trailer = PlayerTrailer::parse(raw);

    if (trailer.dataOffset < 0 || trailer.dataOffset >= fileSize)
        return makeError("player trailer: data offset " + std::to_string(trailer.dataOffset) +
                         " lies outside the file (size " + std::to_string(fileSize) + ")");
    SectionEntry entry;
    // The range runs to the end of the file and so includes the trailer just read, which the
    // minimum section size counts too: offset 1000 in a file of 1231 bytes leaves 231, one too
    // few.
    entry.range = SectionRange{trailer.dataOffset, fileSize};
    // There is no table here; passing the file size as its start means the overlap check cannot
    // fire.
    SR_TRY(checkSectionRange("recording", entry.range, fileSize, fileSize));

    info.multiSection = false;
    info.sectionCount = 1;
    info.sections.push_back(std::move(entry));
    info.accessMode = chooseAccess(trailer.scrambleNumber, trailer.passwordDigest, info.accessNumber);
    return info;
}

}  // namespace

// The fixed-extent span makes the caller supply exactly 44 bytes, so the offsets need no checks.
// Bytes 8 to 27 are passed over.
PlayerTrailer PlayerTrailer::parse(std::span<const std::uint8_t, 44> bytes) {
    PlayerTrailer t;
    t.scrambleNumber = loadU32(bytes.data() + 0);
    t.passwordDigest = loadU32(bytes.data() + 4);
    t.dataOffset = loadI32(bytes.data() + 28);
    std::copy_n(bytes.data() + 32, t.magic.size(), t.magic.begin());
    return t;
}

// Takes only the words at 12, 16 and 20. The magic is not copied, since readContainer has compared
// it before this trailer is read.
DirectoryTrailer DirectoryTrailer::parse(std::span<const std::uint8_t, 68> bytes) {
    DirectoryTrailer d;
    d.sectionCount = loadI32(bytes.data() + 12);
    d.scrambleNumber = loadU32(bytes.data() + 16);
    d.passwordDigest = loadU32(bytes.data() + 20);
    return d;
}

Result<ContainerInfo> readContainer(const ByteSource& file) {
    ContainerInfo info;
    info.fileSize = file.size();
    // Every player file ends in a trailer of at least 44 bytes, whichever kind it is.
    if (info.fileSize < kPlayerTrailerSize)
        return makeError("file of " + std::to_string(info.fileSize) + " bytes is smaller than a " +
                         std::to_string(kPlayerTrailerSize) + "-byte player trailer: no recording behind it");

    // At least 44 bytes are there by now, so stepping back 12 from the end stays inside the file.
    std::array<std::uint8_t, kMagicTestSize> magic{};
    SR_TRY(file.readAt(info.fileSize - kMagicOffsetFromEnd, magic));
    if (isDirectoryMagic(magic)) return readMulti(file, std::move(info));
    return readSingle(file, std::move(info));
}

}  // namespace sr
