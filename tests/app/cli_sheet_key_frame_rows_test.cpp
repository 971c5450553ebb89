// `screenreel sheet` at its boundary between the key frames and evenly spaced frames: a section with
// exactly two rows of key frames shows those key frames, each cell the frame as it is.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QImage>

#include "app/cli.h"
#include "cli_run.h"
#include "cli_test_directory.h"
#include "export_support.h"

namespace sr::cli {
namespace {

using sr::testing::PictureSection;

Bitmap readPng(const std::string& path) {
    const QImage image = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    Bitmap picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) picture.row(y)[x] = image.pixel(x, y) | 0xFF000000u;
    return picture;
}

// The first row of each cell in the sheet's first column: each cell has a one-pixel grey frame
// drawn around it, whose left side runs down the column just left of the cells.
std::vector<std::int32_t> cellTops(const Bitmap& sheet, std::int32_t borderX, std::int32_t cellHeight) {
    constexpr std::uint32_t kBorder = 0xFFB0B0B0u;
    std::vector<std::int32_t> tops;
    for (std::int32_t y = 0; y + cellHeight + 1 < sheet.height; ++y) {
        bool side = true;
        for (std::int32_t dy = 0; dy < cellHeight + 2 && side; ++dy) side = sheet.at(borderX, y + dy) == kBorder;
        if (!side) continue;
        tops.push_back(y + 1);
        y += cellHeight + 1;
    }
    return tops;
}

using CliSheetKeyFrameRows = CliDirectoryTest;

TEST_F(CliSheetKeyFrameRows, ExactlyTwoRowsOfKeyFramesShowThoseKeyFrames) {
    // Key frames every 20 frames: 0, 20, ..., 140, eight of them. Every frame's picture differs.
    PictureSection s;
    s.frames = 150;
    const std::string in = sr::testing::writeFile(path("lesson.exe"), sr::testing::singleFile(s));
    const std::vector<Bitmap> pictures = sr::testing::sectionPictures(s);

    // Four columns of cells exactly as wide as the frames (12-pixel margins and gaps), so that each
    // cell is the frame unscaled.
    const std::int32_t width = 2 * 12 + 4 * s.width + 3 * 12;
    const std::string out = path("sheet.png");
    const Outcome r = runCli({"sheet", in, out, "--columns", "4", "--width", std::to_string(width)});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const Bitmap sheet = readPng(out);
    ASSERT_EQ(sheet.width, width);

    const std::vector<std::int32_t> tops = cellTops(sheet, 11, s.height);
    EXPECT_EQ(tops.size(), 2u) << "two rows of cells";
    ASSERT_GE(tops.size(), 2u);
    for (std::int32_t cell = 0; cell < 8; ++cell) {
        const std::int32_t frame = cell * 20;
        const std::int32_t x = 12 + (cell % 4) * (s.width + 12);
        const Bitmap shown = sr::testing::crop(sheet, x, tops[static_cast<std::size_t>(cell / 4)], s.width, s.height);
        EXPECT_TRUE(shown == pictures[static_cast<std::size_t>(frame)])
            << "cell " << cell << " is not frame " << frame + 1 << " (mean difference "
            << sr::testing::meanDifference(shown, pictures[static_cast<std::size_t>(frame)]) << ")";
    }
}

}  // namespace
}  // namespace sr::cli
