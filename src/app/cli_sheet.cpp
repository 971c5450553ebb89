// `screenreel sheet FILE OUT.png [--section N] [--columns C] [--width W] [--password-stdin]`: a
// contact sheet, the picture a person looks at to find a place in a long lesson. The section's key
// frames (or, when it has fewer than two rows of them, frames evenly spaced over it) in a grid of C
// columns, W pixels wide in all, each as the player shows it at full size, scaled to its cell and
// labelled with its frame number (from 1) and time; the recording's title on top.

#include <algorithm>
#include <cstdio>
#include <ostream>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_picture.h"
#include "app/cli_subcommands.h"
#include "container/key_frame_index.h"
#include "container/section.h"
#include "engine/full_size_view.h"
#include "engine/resume_positions.h"
#include "qt/font_mapping.h"
#include "qt/qt_painter.h"

namespace sr::cli {

namespace {

constexpr std::int64_t kDefaultColumns = 4;
constexpr std::int64_t kMaxColumns = 16;
constexpr std::int64_t kDefaultWidth = 1280;
constexpr std::int64_t kMaxWidth = 8192;
constexpr std::size_t kMaxCells = 120;  // more key frames than this: an evenly spaced choice of them
constexpr int kMargin = 12;
constexpr int kGap = 12;
constexpr int kMinCellWidth = 32;
// A frame's cell is at most twice as tall as wide, and the sheet at most this tall: a frame of
// extreme shape is shown narrower, centred in its cell, and cells shrink to keep the sheet's
// height (so its memory) bounded whatever the frames' shape.
constexpr std::int64_t kMaxCellHeightPerWidth = 2;
constexpr std::int64_t kMaxSheetHeight = 16384;

// `n` of `items`, evenly spaced, the first included.
template <typename T>
std::vector<T> evenlySpaced(const std::vector<T>& items, std::size_t n) {
    if (items.size() <= n) return items;
    std::vector<T> chosen;
    for (std::size_t i = 0; i < n; ++i) chosen.push_back(items[i * items.size() / n]);
    return chosen;
}

// The frames (from 0) a sheet shows: the key frames, or evenly spaced frames when there are fewer
// key frames than two rows of `columns`. The evenly spaced frames are computed, never listed: the
// frame count is only what the file claims.
std::vector<std::int32_t> sheetFrames(const std::vector<KeyFrame>& keyFrames, std::int32_t frameCount,
                                      std::int32_t columns) {
    std::vector<std::int32_t> frames;
    for (const KeyFrame& k : keyFrames)
        if (k.frame >= 0 && k.frame < frameCount) frames.push_back(k.frame);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    const auto rows2 = static_cast<std::size_t>(columns) * 2;
    if (frames.size() >= rows2) return evenlySpaced(frames, kMaxCells);
    const std::int64_t n = std::min<std::int64_t>(frameCount, std::int64_t{columns} * 3);
    frames.clear();
    for (std::int64_t i = 0; i < n; ++i) frames.push_back(static_cast<std::int32_t>(i * frameCount / n));
    return frames;
}

}  // namespace

int runSheet(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--section", "--columns", "--width"}, {"--password-stdin"}, pa, error) ||
        pa.positional.size() != 2) {
        io.err << "screenreel sheet: " << (error.empty() ? "expects FILE and OUT.png" : error) << "\n" << kSheetUsage;
        return kExitUsage;
    }
    std::int64_t columns = kDefaultColumns, width = kDefaultWidth;
    if (auto text = pa.value("--columns"); text && !parseInt(*text, 1, kMaxColumns, columns)) {
        io.err << "screenreel sheet: --columns takes a number from 1 to " << kMaxColumns << "\n";
        return kExitUsage;
    }
    const std::int64_t minWidth = 2 * kMargin + columns * kMinCellWidth + (columns - 1) * kGap;
    if (auto text = pa.value("--width"); text && !parseInt(*text, minWidth, kMaxWidth, width)) {
        io.err << "screenreel sheet: --width takes a number of pixels from " << minWidth << " (for " << columns
               << (columns == 1 ? " column" : " columns") << ") to " << kMaxWidth << "\n";
        return kExitUsage;
    }
    const std::string& path = pa.positional[0];
    const std::string& outPath = pa.positional[1];
    OpeningSteps steps;
    steps.command = "sheet";
    steps.output = outPath;
    OpenedRecording opened;
    if (const int code = openRecording(path, pa, steps, io, opened); code != kExitOk) return code;
    const PlayerFile& file = opened.file;
    const std::optional<FileIdentity>& input = opened.input;
    const SectionPayload* section = &opened.payloads.front();
    const std::optional<BlockAccess>& access = opened.access;
    const std::string where = "section " + std::to_string(opened.sections.front() + 1);
    if (!qt::ensureGuiApplication()) {
        reportError(io, path, "text cannot be drawn: the process has no graphical application object");
        return kExitBadFile;
    }

    const std::int32_t frameCount = section->header.frameCount;
    const std::vector<std::int32_t> frames =
        sheetFrames(usableKeyFrames(*file.source, *section).keyFrames, frameCount, static_cast<std::int32_t>(columns));

    QFont labelFont(qt::resolveFontFamily(QStringLiteral("黑体")));
    labelFont.setPixelSize(13);
    QFont titleFont = labelFont;
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    const QFontMetrics labelMetrics(labelFont), titleMetrics(titleFont);
    const int labelHeight = labelMetrics.height() + 4;
    const int titleHeight = titleMetrics.height() + kMargin;
    const int rows = static_cast<int>((frames.size() + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));

    // The cells: every frame scaled to the cell's width (never enlarged), within the bounds above.
    const int cellWidth = static_cast<int>((width - 2 * kMargin - (columns - 1) * kGap) / columns);
    const std::int64_t rowRoom = (kMaxSheetHeight - 2 * kMargin - titleHeight - std::int64_t{rows - 1} * kGap) / rows;
    const int cellPictureHeight = static_cast<int>(std::max<std::int64_t>(
        1, std::min({std::int64_t{cellWidth} * section->header.frameHeight / section->header.frameWidth,
                     kMaxCellHeightPerWidth * cellWidth, rowRoom - labelHeight})));
    std::vector<QImage> cells;
    FrameReaderHooks hooks;
    std::int64_t blockFailures = 0;
    ProblemLines problems(io, path);
    hooks.blockFailed = [&](const BlockFailure& f) {
        ++blockFailures;
        problems.report(engine::problemText(where, f));
    };
    const auto overlayPainter = qt::makeQtPainter();
    engine::FullSizePictures pictures(*file.source, *section, *access, engine::FullSizeOverlays{}, *overlayPainter,
                                      hooks);
    for (std::int32_t wanted : frames) {
        while (pictures.frame() < wanted) {
            if (auto step = pictures.readNext(); !step) {
                reportError(io, path, where + ": " + step.error().message);
                return kExitBadFile;
            }
        }
        cells.push_back(scaledToFit(pictures.picture(), cellWidth, cellPictureHeight));
    }

    const int rowHeight = cellPictureHeight + labelHeight;
    const int height = kMargin + titleHeight + rows * rowHeight + std::max(0, rows - 1) * kGap + kMargin;

    QImage sheet(static_cast<int>(width), height, QImage::Format_RGB32);
    sheet.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);
    std::string title = section->settings.title();
    if (title.empty()) title = path;
    if (file.container.multiSection) title += "  (" + where + ")";
    painter.setFont(titleFont);
    painter.setPen(QColor(0x20, 0x20, 0x20));
    const int textWidth = static_cast<int>(width) - 2 * kMargin;
    painter.drawText(QRect(kMargin, kMargin, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(QString::fromStdString(title), Qt::ElideRight, textWidth));
    painter.setFont(labelFont);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int column = static_cast<int>(i % static_cast<std::size_t>(columns));
        const int row = static_cast<int>(i / static_cast<std::size_t>(columns));
        const int x = kMargin + column * (cellWidth + kGap);
        const int y = kMargin + titleHeight + row * (rowHeight + kGap);
        const QImage& cell = cells[i];
        const int px = x + (cellWidth - cell.width()) / 2;
        painter.drawImage(px, y, cell);
        painter.setPen(QColor(0xB0, 0xB0, 0xB0));
        painter.drawRect(px - 1, y - 1, cell.width() + 1, cell.height() + 1);
        const std::int32_t frame = frames[i];
        const std::string label = std::to_string(frame + 1) + "   " +
                                  engine::clockText(static_cast<std::int64_t>(frame) * section->header.framePeriod);
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.drawText(QRect(x, y + cell.height() + 2, cellWidth, labelMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(label));
    }
    painter.end();
    problems.finish();
    if (!writePngOutput(toBitmap(sheet), outPath, input, io)) return kExitBadFile;
    if (blockFailures) {
        reportError(io, path, countText(blockFailures, "block", "blocks") + " could not be decoded and are missing from the pictures");
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
