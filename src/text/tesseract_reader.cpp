/*
 * Turns the text lines inside a rectangle of a picture into strings with boxes and confidences.
 * open() checks the language list and its data files, then loads one Tesseract engine that the
 * reader keeps and reuses. read() clips the rectangle, copies it into a grey Leptonica image,
 * enlarges and frames it, runs recognition and maps each line's box back to picture coordinates.
 * The mapping undoes the frame first and the enlargement second, so it must change together with
 * those two steps.
 */
#include "text/tesseract_reader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "text/line_text.h"

namespace sr::text {

namespace {

constexpr int kScale = 2;
constexpr int kBorder = 12;  // pixels of background around the enlarged area

// pixDestroy takes the address of a pointer and nulls it; here that is the by-value parameter, not
// the unique_ptr's own copy.
struct PixDeleter {
    void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The weights add up to 256, so the shift by 8 keeps white at 255; pure red gives 255 * 77 >> 8 =
// 76. Alpha is ignored.
std::uint8_t grey(std::uint32_t argb) {
    const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
}

}  // namespace

std::string tessdataFolder() {
    // A variable that is set but empty counts as not set.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

struct TesseractReader::Engine {
    tesseract::TessBaseAPI api;
};

TesseractReader::TesseractReader(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}
TesseractReader::~TesseractReader() {
    if (engine_) engine_->api.End();
}

Result<std::unique_ptr<TesseractReader>> TesseractReader::open(const std::string& languages) {
    const auto list = languageList(languages);
    if (list.empty()) return makeError("'" + languages + "' is not a list of languages such as eng+chi_sim", ErrorKind::Unsupported);
    const std::string folder = tessdataFolder();
    // Checked before Init, whose single failure code could not tell which language is missing.
    for (const auto& language : list) {
        // With an error_code, exists() returns false instead of throwing, so a folder that cannot
        // be searched ends in the same error.
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::path(folder) / (language + ".traineddata"), ec))
            return makeError("the text of language '" + language + "' cannot be read: its data is not in " + folder +
                                 " (install the Debian package " + languagePackage(language) + ")",
                             ErrorKind::Unsupported);
    }
    auto engine = std::make_unique<Engine>();
    // Tesseract's own messages would mix with the command's output.
    engine->api.SetVariable("debug_file", "/dev/null");
    if (engine->api.Init(folder.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        return makeError("Tesseract could not load the languages " + languages + " from " + folder,
                         ErrorKind::Unsupported);
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    // Chinese lines keep the spaces the screen showed, not one between every pair of characters.
    engine->api.SetVariable("preserve_interword_spaces", "1");
    // make_unique cannot reach the private constructor, hence the plain new.
    return std::unique_ptr<TesseractReader>(new TesseractReader(std::move(engine)));
}

Result<std::vector<TextLine>> TesseractReader::read(const Bitmap& picture, const Rect& wanted) {
    const Rect area = intersected(wanted, {0, 0, picture.width, picture.height});
    std::vector<TextLine> lines;
    // A rectangle wholly outside the picture yields an empty list, not an error.
    if (area.empty()) return lines;
    PixPtr crop(pixCreate(area.width, area.height, 8));
    if (!crop) return makeError("no memory for a picture of " + std::to_string(area.width) + " x " +
                                std::to_string(area.height), ErrorKind::Io);
    l_uint32* data = pixGetData(crop.get());
    // Words per line: Leptonica pads rows to whole 32-bit words, so rows are stepped by wpl, not
    // by width.
    const l_int32 wpl = pixGetWpl(crop.get());
    std::int64_t edgeSum = 0, edgeCount = 0;
    for (std::int32_t y = 0; y < area.height; ++y) {
        const std::uint32_t* row = picture.row(area.y + y) + area.x;
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (std::int32_t x = 0; x < area.width; ++x) {
            const std::uint8_t v = grey(row[x]);
            // The macro puts the byte where Leptonica expects it within its 32-bit word; a plain
            // byte index would be wrong on little-endian machines.
            SET_DATA_BYTE(line, x, v);
            // One condition for all four sides counts a corner once: a 4 x 3 area has 10 edge
            // pixels.
            if (y == 0 || y == area.height - 1 || x == 0 || x == area.width - 1) {
                edgeSum += v;
                ++edgeCount;
            }
        }
    }
    PixPtr big(pixScaleGrayLI(crop.get(), kScale, kScale));
    if (!big) return makeError("the area could not be enlarged for reading", ErrorKind::Io);
    const auto background = static_cast<l_uint32>(edgeCount ? edgeSum / edgeCount : 255);
    PixPtr framed(pixAddBorder(big.get(), kBorder, background));
    if (!framed) return makeError("the area could not be framed for reading", ErrorKind::Io);

    auto& api = engine_->api;
    api.SetImage(framed.get());
    // Must follow SetImage, since the resolution belongs to the image just set.
    api.SetSourceResolution(300);
    if (api.Recognize(nullptr) != 0) return makeError("Tesseract could not read an area", ErrorKind::Unsupported);
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    do {
        // The text is a new[] array owned by the caller. A continue in this do-while still
        // evaluates Next, so skipped lines do not stall the loop.
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!utf8) continue;
        const float confidence = it->Confidence(tesseract::RIL_TEXTLINE);
        std::string text = cleanedLine(utf8.get());
        if (text.empty() || confidence < static_cast<float>(leastConfidence_)) continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        // Back from the enlarged, framed area to the picture.
        auto toPicture = [](int v) { return std::max(0, (v - kBorder) / kScale); };
        // Left and top round down, right and bottom round up, so the box covers pixels it touches
        // in part. With area.x 100, left 32 gives 100 + 20 / 2 = 110 and right 61 gives 100 + 50 /
        // 2 = 125, a width of 15.
        Rect r{area.x + toPicture(left), area.y + toPicture(top), 0, 0};
        r.width = std::min(area.right(), area.x + (right - kBorder + kScale - 1) / kScale) - r.x;
        r.height = std::min(area.bottom(), area.y + (bottom - kBorder + kScale - 1) / kScale) - r.y;
        if (r.empty()) continue;
        // Rounded for the result only: 49.7 would become 50, but the test above has already
        // dropped it at a least confidence of 50.
        lines.push_back({std::move(text), r, static_cast<std::int32_t>(confidence + 0.5f)});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    // Frees the image and the results but keeps the loaded languages for the next read.
    api.Clear();
    return lines;
}

}  // namespace sr::text
