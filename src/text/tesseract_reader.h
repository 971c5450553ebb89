#pragma once
// The text reader on Tesseract (its C++ API, LSTM models). An area is cut out, made grey, enlarged
// (screen text of 12-18 px is below the letter height the models were trained on) and given a
// border of its own background, which Tesseract needs around the first and last line.

#include <memory>
#include <string>

#include "base/result.h"
#include "text/shown_text.h"

namespace sr::text {

class TesseractReader : public TextReader {
public:
    // `languages` as Tesseract names them ("eng+chi_sim"). A language whose data is not installed is
    // an error naming the Debian package that brings it.
    static Result<std::unique_ptr<TesseractReader>> open(const std::string& languages);
    ~TesseractReader() override;

    Result<std::vector<TextLine>> read(const Bitmap& picture, const Rect& area) override;

    // Lines read with less confidence than this (0..100) are left out: icons and picture edges.
    void setLeastConfidence(int confidence) { leastConfidence_ = confidence; }

private:
    struct Engine;
    explicit TesseractReader(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> engine_;
    int leastConfidence_ = 50;
};

// Where Tesseract looks for its language data: TESSDATA_PREFIX, else Debian's folder.
std::string tessdataFolder();

}  // namespace sr::text
