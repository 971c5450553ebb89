// `screenreel thumbnail FILE OUT.png [--size N]`: the picture a file manager shows for a player file.
// It is the first frame of section 1 whose picture is no longer empty (one colour throughout: no
// block drawn into it yet), else frame 0, as the player shows it at full size but without the
// cursor, scaled smoothly to fit N x N (never enlarged) with its aspect ratio kept.
//
// A file manager asks for thumbnails of every program it lists, so a file that holds no recording
// is refused from its last bytes alone, before anything else is read. A recording protected by a
// play password gets no thumbnail: nothing of it is shown without the password.
//
// Nor may what a file claims decide what its thumbnail costs: a file manager runs this on a file
// nobody has opened yet, a download or an attachment. Only section 1's layout is read (its
// key-frame and click lists are never split), frames larger than kMaxFramePixels are refused, and
// the search for a frame that is not empty gives up after kMaxFramesScanned frames or
// kMaxPixelsTouched pixels, showing frame 0. A thumbnail so costs at most about a second of CPU
// and 256 MB, whatever the file says.

#include <algorithm>
#include <ostream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_picture.h"
#include "app/cli_subcommands.h"
#include "container/byte_source.h"
#include "container/section.h"
#include "engine/full_size_view.h"
#include "qt/font_mapping.h"
#include "qt/qt_painter.h"

namespace sr::cli {

namespace {

constexpr std::int64_t kDefaultSize = 256;
constexpr std::int64_t kMaxSize = 4096;
// A frame picture is held twice while frames are read (the frame and its presented picture), 64 MB
// each at this size.
constexpr std::int64_t kMaxFramePixels = 4096 * 4096;
constexpr std::int32_t kMaxFramesScanned = 1000;
// Each frame's picture counts twice (composed, then looked over for emptiness), each block drawn
// once.
constexpr std::int64_t kMaxPixelsTouched = std::int64_t{256} * 1024 * 1024;

}  // namespace

int runThumbnail(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--size"}, {}, pa, error) || pa.positional.size() != 2) {
        io.err << "screenreel thumbnail: " << (error.empty() ? "expects FILE and OUT.png" : error) << "\n"
               << kThumbnailUsage;
        return kExitUsage;
    }
    std::int64_t size = kDefaultSize;
    if (auto text = pa.value("--size"); text && !parseInt(*text, 1, kMaxSize, size)) {
        io.err << "screenreel thumbnail: --size takes a number of pixels from 1 to " << kMaxSize << "\n";
        return kExitUsage;
    }
    const std::string& path = pa.positional[0];
    const std::string& outPath = pa.positional[1];
    // Section 1 only, its layout alone read; and no password is asked.
    OpeningSteps steps;
    steps.command = "thumbnail";
    steps.output = outPath;
    steps.readSections = false;
    steps.unlock = false;
    OpenedRecording opened;
    steps.checkChosen = [&](const std::vector<std::int32_t>&) {
        if (opened.file.container.accessMode != AccessMode::Password) return kExitOk;
        reportError(io, path, "the recording is protected by a play password: no thumbnail is made of it");
        return kExitBadFile;
    };
    if (const int code = openRecording(path, pa, steps, io, opened); code != kExitOk) return code;
    const std::optional<FileIdentity>& input = opened.input;
    const ByteSource& source = *opened.file.source;
    const ContainerInfo* container = &opened.file.container;
    auto section = readSectionLayout(source, container->sections.front().range);
    if (!section) {
        reportError(io, path, "section 1: " + section.error().message);
        return kExitBadFile;
    }
    const SectionHeader& header = section->header;
    const std::int64_t framePixels = std::int64_t{header.frameWidth} * header.frameHeight;
    if (framePixels > kMaxFramePixels) {
        reportError(io, path, "section 1: its frames of " + std::to_string(header.frameWidth) + " x " +
                                  std::to_string(header.frameHeight) + " pixels are larger than a thumbnail is made of (" +
                                  std::to_string(kMaxFramePixels) + " pixels at most)");
        return kExitBadFile;
    }
    // Open or scrambled: the key is in the file, nothing is asked.
    auto access = unlockRecording(*container, false, io, path);
    if (!access) return kExitBadFile;

    engine::FullSizeOverlays overlays;
    overlays.cursor = false;
    if (engine::drawsText(section->header.caption, overlays) && !qt::ensureGuiApplication()) {
        reportError(io, path, "text cannot be drawn: the process has no graphical application object");
        return kExitBadFile;
    }
    const auto side = static_cast<std::int32_t>(size);
    QImage thumbnail;
    // Frame 0 when no frame has anything drawn in it: one colour throughout, so only its colour and
    // size are kept, not a third copy of a frame.
    std::int32_t emptyWidth = 0, emptyHeight = 0;
    std::uint32_t emptyColour = 0;
    std::int64_t touched = 0;
    FrameReaderHooks hooks;
    hooks.blockDrawn = [&](const DrawnBlock& b) { touched += std::int64_t{b.picture->width} * b.picture->height; };
    {
        const auto painter = qt::makeQtPainter();
        engine::FullSizePictures pictures(source, *section, *access, overlays, *painter, hooks);
        for (std::int32_t n = 0; n < header.frameCount; ++n) {
            if (n == kMaxFramesScanned || touched > kMaxPixelsTouched) {
                reportError(io, path, "section 1: no frame has a picture drawn in it yet after " +
                                          countText(n, "frame", "frames") +
                                          ", as far as a thumbnail looks: frame 1 is shown");
                break;
            }
            if (auto step = pictures.readNext(); !step) {
                if (n == 0) {
                    reportError(io, path, "section 1: " + step.error().message);
                    return kExitBadFile;
                }
                break;  // a later frame that cannot be read: frame 0 stands
            }
            const Bitmap& picture = pictures.picture();
            touched += 2 * std::int64_t{picture.width} * picture.height;
            if (!isEmptyPicture(picture)) {
                thumbnail = scaledToFit(picture, side, side);
                break;
            }
            if (n == 0) {
                emptyWidth = picture.width;
                emptyHeight = picture.height;
                emptyColour = picture.pixels.empty() ? 0 : picture.pixels.front();
            }
        }
    }
    if (thumbnail.isNull()) thumbnail = scaledToFit(Bitmap(emptyWidth, emptyHeight, emptyColour), side, side);
    return writePngOutput(toBitmap(thumbnail), outPath, input, io) ? kExitOk : kExitBadFile;
}

}  // namespace sr::cli
