#pragma once
// The faces recordings name (Windows face names: "宋体", "黑体", "Arial", ...), each with the look it
// stands for, and the installed families that give each look, best first. One list for every
// front end: the Qt painter picks the first installed family from it (src/qt/font_mapping), the
// page hands the families to the browser as a CSS font list (sr_font_faces).

#include <span>
#include <string_view>

namespace sr::engine {

enum class FaceKind { Song, Kai, Hei, Sans, Serif, Mono };

struct FaceAlias {
    std::string_view windowsName;  // UTF-8, compared case-insensitively
    FaceKind kind;
};

// Every face name with its look. Names not listed fall back by script: a name with non-ASCII
// letters is taken for a Chinese Song face.
std::span<const FaceAlias> windowsFaces();

// The families that look like `kind`, best first. The Debian packages named in
// scripts/install-deps.sh bring the first Song and Hei faces.
std::span<const std::string_view> lookAlikeFamilies(FaceKind kind);

// Whether the kind is a Chinese look (Song, Kai, Hei), which Chinese text may fall back between.
constexpr bool isChineseKind(FaceKind kind) {
    return kind == FaceKind::Song || kind == FaceKind::Kai || kind == FaceKind::Hei;
}

// The generic CSS family of the kind's look: "serif", "sans-serif" or "monospace".
std::string_view genericFamily(FaceKind kind);

}  // namespace sr::engine
