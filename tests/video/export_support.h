#pragma once
// Writer-made recordings with known pictures, and the probes that read an exported video back:
// ffprobe for its streams and chapters, ffmpeg for its pictures and sound.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "authoring/writer.h"
#include "container/bitmap.h"

namespace sr::testing {

struct PictureSection {
    std::int32_t width = 64;
    std::int32_t height = 48;
    std::int32_t frames = 10;
    std::int32_t period = 100;
    std::uint32_t seed = 1;  // varies the colours
    bool cursor = false;
    std::optional<Bytes> wav;  // the section's sound
};

// The pictures of a section (as the player composes them: 565-rounded): a background of the
// seed's colour with a square that moves a few pixels a frame and a bar that changes colour.
std::vector<Bitmap> sectionPictures(const PictureSection& s);
authoring::SectionSpec sectionSpec(const PictureSection& s, const std::string& title = "Screenreel");
Bytes singleFile(const PictureSection& s);
Bytes multiFile(const std::vector<std::pair<std::string, PictureSection>>& sections);

// A mono 16-bit PCM WAV of `ms` milliseconds of silence with a full-scale 1 kHz burst of 50 ms
// starting at `burstMs`.
Bytes burstWav(std::int32_t ms, std::int32_t burstMs, std::int32_t sampleRate);

// `ffprobe -show_streams -show_chapters -show_format` in flat form: "streams.stream.0.codec_name"
// → "h264" (quotes removed). Empty when ffprobe fails.
std::map<std::string, std::string> probe(const std::string& path);

// Each chapter's title, as ffprobe's default writer prints it: the bytes as they are in the file,
// not escaped (a line each).
std::vector<std::string> chapterTitles(const std::string& path);

// Every picture of the video's first video stream, decoded by ffmpeg to RGB.
std::vector<Bitmap> decodePictures(const std::string& path);
// Each picture's presentation time in milliseconds, as ffprobe reports it.
std::vector<double> pictureTimesMs(const std::string& path);
// The video's sound, mixed to mono at `sampleRate`, as decoded by ffmpeg.
std::vector<std::int16_t> decodeSound(const std::string& path, std::int32_t sampleRate);

// Mean absolute difference per channel between two pictures of one size; -1 when the sizes differ.
double meanDifference(const Bitmap& a, const Bitmap& b);
// Mean BT.601 brightness (0..255) of a picture.
double meanLuma(const Bitmap& picture);
// The part of `picture` at (x, y) of the given size.
Bitmap crop(const Bitmap& picture, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// Writes bytes to a file; answers the path.
std::string writeFile(const std::string& path, const Bytes& bytes);

}  // namespace sr::testing
