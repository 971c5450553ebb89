// What `screenreel text` costs and how much of what was shown it finds, on lesson-like recordings
// whose text is known: slides of English and Chinese lines that change every few seconds, a command
// typed letter by letter, a list that scrolls now and then, and idle stretches between them.
//
// Reported per recording size: CPU seconds per minute of recording (the process's CPU time, so
// Tesseract's own threads count), the share of the frames' area handed to Tesseract, the recall
// (lines shown for 2 s or more that were found while they were shown) and the character error rate
// of the lines found (edit distance over the shown line's characters).
//
//   text_bench [--benchmark_filter=...]    SR_TEXT_BENCH_SECONDS (default 100) sets the length,
//                                          SR_TEXT_BENCH_LANG the languages (default eng+chi_sim)

#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/cli_text.h"
#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "base/utf8_text.h"
#include "bench_directory.h"
#include "container/player_file.h"
#include "qt/font_mapping.h"
#include "text/tesseract_reader.h"

namespace {

using namespace sr;

const char* const kEnglish[] = {
    "Open the Settings window from the File menu",
    "Choose Network and press the Apply button",
    "git commit -m \"fix the login form\"",
    "The function returns the number of rows",
    "Step 3: copy the key into the dialog",
    "Select all files with the extension .csv",
    "Restart the service after the update",
    "Warning: the disk is almost full",
};
const char* const kChinese[] = {
    "打开文件菜单中的设置窗口", "选择网络并点击应用按钮", "函数返回表格的行数", "第三步：把密钥复制到对话框",
    "更新以后请重新启动服务", "警告：磁盘空间快满了", "选择所有扩展名为表格的文件", "保存文件以后关闭程序",
};

struct Truth {
    std::string text;
    std::int32_t from = 0, to = 0;  // frames, both included
};

// The lesson at 10 frames a second: text sizes as lessons show them at this screen size.
struct Lesson {
    std::int32_t width, height, frames;
    std::vector<Truth> truth;
    Bytes file;
};

Lesson makeLesson(std::int32_t width, std::int32_t height, std::int32_t seconds) {
    Lesson lesson{width, height, seconds * 10, {}, {}};
    const bool big = width >= 1600;
    const int textPx = big ? 15 : 20, titlePx = big ? 18 : 24, lineGap = textPx * 2;
    authoring::FrameEncoderOptions options;
    options.format.width = width;
    options.format.height = height;
    options.format.codec = BlockCodec::Zlib;
    options.format.cursor = false;
    options.keyFrameInterval = 100;
    authoring::FrameEncoder encoder(options);
    QImage image(width, height, QImage::Format_ARGB32);
    const int slideFrames = 40, typeEvery = 2, scrollFrames = 10;
    // Open lines: text -> first frame.
    std::map<std::string, std::int32_t> open;
    auto show = [&](std::set<std::string>& now, const std::string& t) { now.insert(t); };
    std::set<std::string> before;
    const std::string command = "sudo apt-get install tesseract-ocr-chi-sim";
    for (std::int32_t n = 0; n < lesson.frames; ++n) {
        std::set<std::string> now;
        image.fill(QColor(0x2B, 0x55, 0x7F));
        QPainter p(&image);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The slide window: a title and four lines, a new slide every 4 s.
        const QRect slide(width / 20, height / 12, width * 11 / 20, height * 7 / 12);
        p.fillRect(slide, Qt::white);
        p.fillRect(QRect(slide.x(), slide.y(), slide.width(), titlePx + 12), QColor(0xDD, 0xE4, 0xF0));
        const int s = n / slideFrames;
        QFont latin("DejaVu Sans"), han("WenQuanYi Zen Hei");
        latin.setPixelSize(titlePx);
        p.setFont(latin);
        p.setPen(Qt::black);
        const std::string title = "Lesson " + std::to_string(s + 1);
        p.drawText(slide.x() + 10, slide.y() + titlePx + 4, QString::fromStdString(title));
        show(now, title);
        for (int l = 0; l < 4; ++l) {
            const bool chinese = (s + l) % 2 == 1;
            const std::string line = chinese ? kChinese[(s * 3 + l) % 8] : kEnglish[(s * 5 + l) % 8];
            QFont f = chinese ? han : latin;
            f.setPixelSize(textPx);
            p.setFont(f);
            p.drawText(slide.x() + 14, slide.y() + titlePx + 16 + (l + 1) * lineGap, QString::fromStdString(line));
            show(now, line);
        }
        // The terminal: a command typed a letter every 0.2 s from the start of each slide.
        const QRect term(width / 20, height * 3 / 4, width * 11 / 20, textPx * 2 + 8);
        p.fillRect(term, QColor(0x10, 0x10, 0x10));
        latin.setPixelSize(textPx);
        p.setFont(latin);
        p.setPen(QColor(0xE0, 0xE0, 0xE0));
        const int typed = std::min<int>(static_cast<int>(command.size()), (n % slideFrames) / typeEvery);
        p.drawText(term.x() + 8, term.y() + textPx + 6, QString::fromStdString("$ " + command.substr(0, typed)));
        if (typed == static_cast<int>(command.size())) show(now, "$ " + command);
        // The list: scrolls by a line for 1 s in the middle of each slide.
        const QRect list(width * 13 / 20, height / 12, width * 6 / 20, height * 10 / 12);
        p.fillRect(list, QColor(0xF4, 0xF4, 0xEE));
        const int phase = n % slideFrames;
        const int scrolled = s * lineGap + std::clamp(phase - 20, 0, scrollFrames) * lineGap / scrollFrames;
        p.setClipRect(list);
        p.setPen(Qt::black);
        for (int row = 0; row < list.height() / lineGap + 2; ++row) {
            const int item = scrolled / lineGap + row;
            const int y = list.y() + (item + 1) * lineGap - scrolled;
            const bool chinese = item % 3 == 2;
            const std::string line = chinese ? kChinese[item % 8] : "Item " + std::to_string(item) + ": " + kEnglish[item % 8];
            QFont f = chinese ? han : latin;
            f.setPixelSize(textPx);
            p.setFont(f);
            QFontMetrics m(f);
            p.drawText(list.x() + 8, y, QString::fromStdString(line));
            // Only lines wholly inside the list are counted as shown.
            if (y - m.ascent() >= list.y() && y + m.descent() <= list.bottom() &&
                m.horizontalAdvance(QString::fromStdString(line)) <= list.width() - 16)
                show(now, line);
        }
        p.end();
        Bitmap b(width, height);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            std::copy(row, row + width, b.row(y));
        }
        encoder.addFrame(b);
        for (const auto& t : now)
            if (!before.count(t)) open[t] = n;
        for (const auto& t : before)
            if (!now.count(t)) {
                lesson.truth.push_back({t, open[t], n - 1});
                open.erase(t);
            }
        before = std::move(now);
    }
    for (const auto& [t, from] : open) lesson.truth.push_back({t, from, lesson.frames - 1});
    authoring::SectionSpec section;
    section.settings = authoring::defaultSettings("Lesson");
    authoring::fillSection(section, encoder.finish(), 100);
    lesson.file = authoring::writeSingle(authoring::fakeProgramImage(), section);
    return lesson;
}

std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(std::string_view(text).substr(i));
        out.push_back(c.length ? c.codePoint : 0xFFFD);
        i += c.length ? c.length : 1;
    }
    return out;
}

std::size_t editDistance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

void BM_TextReading(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0)), height = static_cast<std::int32_t>(state.range(1));
    const char* secondsText = std::getenv("SR_TEXT_BENCH_SECONDS");
    const int seconds = secondsText ? std::max(5, std::atoi(secondsText)) : 100;
    if (!qt::ensureGuiApplication()) return state.SkipWithError("no graphical application object");
    const Lesson lesson = makeLesson(width, height, seconds);
    const std::string path = bench::benchDirectory("text") + "/lesson-" + std::to_string(width) + ".exe";
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(lesson.file.data()),
                                                    static_cast<std::streamsize>(lesson.file.size()));
    }
    auto file = openPlayerFile(path);
    if (!file) return state.SkipWithError(file.error().message.c_str());
    auto section = readSection(*file->source, file->container.sections.front().range);
    if (!section) return state.SkipWithError(section.error().message.c_str());
    const char* languages = std::getenv("SR_TEXT_BENCH_LANG");
    auto reader = text::TesseractReader::open(languages ? languages : "eng+chi_sim");
    if (!reader) return state.SkipWithError(reader.error().message.c_str());
    std::vector<text::TextEntry> entries;
    std::int64_t pixels = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        pixels = 0;
        const std::clock_t started = std::clock();
        auto read = cli::readSectionText(*file->source, *section, BlockAccess::open(), **reader, {}, {}, &pixels);
        if (!read) return state.SkipWithError(read.error().message.c_str());
        entries = std::move(*read);
        cpuSeconds = static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
    }
    // Recall and error rate over the lines shown for 2 s or more; SR_TEXT_BENCH_VERBOSE lists what
    // was read and which lines were missed.
    const bool verbose = std::getenv("SR_TEXT_BENCH_VERBOSE") != nullptr;
    if (verbose)
        for (const auto& e : entries)
            std::fprintf(stderr, "read (frames %d-%d, %d%%): %s\n", e.firstFrame, e.lastFrame, e.confidence, e.text.c_str());
    std::size_t shown = 0, found = 0, errors = 0, characters = 0;
    for (const Truth& t : lesson.truth) {
        if (t.to - t.from + 1 < 20) continue;
        ++shown;
        const auto want = codePoints(t.text);
        std::size_t best = want.size();
        for (const auto& e : entries)
            if (e.firstFrame <= t.to && e.lastFrame >= t.from) best = std::min(best, editDistance(want, codePoints(e.text)));
        if (best * 3 <= want.size()) {
            ++found;
            errors += best;
            characters += want.size();
        } else if (verbose) {
            std::fprintf(stderr, "missed (frames %d-%d): %s\n", t.from, t.to, t.text.c_str());
        }
    }
    const double minutes = seconds / 60.0;
    state.counters["cpu_s_per_min"] = cpuSeconds / minutes;
    state.counters["area_share_pct"] = 100.0 * static_cast<double>(pixels) /
                                       (static_cast<double>(width) * height * lesson.frames);
    state.counters["recall_pct"] = shown ? 100.0 * static_cast<double>(found) / static_cast<double>(shown) : 0;
    state.counters["cer_pct"] = characters ? 100.0 * static_cast<double>(errors) / static_cast<double>(characters) : 0;
    state.counters["lines_shown"] = static_cast<double>(shown);
    state.counters["entries"] = static_cast<double>(entries.size());
    state.SetLabel(std::to_string(seconds) + " s of lesson");
}

}  // namespace

BENCHMARK(BM_TextReading)
    ->Args({1024, 640})
    ->Args({1920, 1080})
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
