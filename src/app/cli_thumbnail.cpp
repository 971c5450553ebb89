// `screenreel thumbnail FILE OUT.png [--size N]`: the picture a file manager shows for a player file.
// It is the first frame of section 1 whose picture is no longer empty (one colour throughout: no
// block drawn into it yet), else frame 0, as the player shows it at full size but without the
// cursor, scaled smoothly to fit N x N (never enlarged) with its aspect ratio kept.
//
// A file manager asks for thumbnails of every program it lists, so a file that holds no recording
// is refused from its last bytes alone, before anything else is read. A recording protected by a
// play password gets no thumbnail: nothing of it is shown without the password.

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
    std::optional<FileIdentity> input;
    if (!outputIsNotInput(path, outPath, io, input)) return kExitBadFile;

    auto source = FileSource::open(path);
    if (!source) {
        reportMessage(io, source.error().message);
        return kExitBadFile;
    }
    auto container = recognisePlayerFile(**source);
    if (!container) {
        reportMessage(io, notAPlayerFileText(path));
        return kExitBadFile;
    }
    if (container->accessMode == AccessMode::Password) {
        reportError(io, path, "the recording is protected by a play password: no thumbnail is made of it");
        return kExitBadFile;
    }
    auto section = readSection(**source, container->sections.front().range);
    if (!section) {
        reportError(io, path, "section 1: " + section.error().message);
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
    const auto painter = qt::makeQtPainter();
    engine::FullSizePictures pictures(**source, *section, *access, overlays, *painter);
    Bitmap chosen;
    for (std::int32_t n = 0; n < section->header.frameCount; ++n) {
        if (auto step = pictures.readNext(); !step) {
            if (n == 0) {
                reportError(io, path, "section 1: " + step.error().message);
                return kExitBadFile;
            }
            break;  // a later frame that cannot be read: frame 0 stands
        }
        const Bitmap& picture = pictures.picture();
        if (n == 0) chosen = picture;
        if (!isEmptyPicture(picture)) {
            chosen = picture;
            break;
        }
    }
    const auto side = static_cast<std::int32_t>(size);
    const Bitmap thumbnail = toBitmap(scaledToFit(toImage(chosen), side, side));
    return writePngOutput(thumbnail, outPath, input, io) ? kExitOk : kExitBadFile;
}

}  // namespace sr::cli
