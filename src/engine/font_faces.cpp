/*
 * Holds the fixed tables that lead from a Windows face name to a look, and from the look to
 * families that can stand in for it. A caller finds the name in windowsFaces, passes its kind to
 * lookAlikeFamilies and tries those in order, with genericFamily as the last resort. Nothing here
 * searches the names or asks which fonts are installed.
 */
#include "engine/font_faces.h"

#include <array>

namespace sr::engine {

namespace {

// Many Chinese faces appear under both their Chinese and their Latin name, since a recording may
// carry either; a new face needs both entries with the same kind. The literals have no u8 prefix,
// so they are UTF-8 only when the compiler's execution character set is.
constexpr FaceAlias kFaces[] = {
    {"宋体", FaceKind::Song},        {"新宋体", FaceKind::Song},     {"SimSun", FaceKind::Song},
    {"NSimSun", FaceKind::Song},     {"仿宋", FaceKind::Song},       {"仿宋_GB2312", FaceKind::Song},
    {"FangSong", FaceKind::Song},    {"FangSong_GB2312", FaceKind::Song}, {"华文宋体", FaceKind::Song},
    {"STSong", FaceKind::Song},      {"华文中宋", FaceKind::Song},   {"STZhongsong", FaceKind::Song},
    {"华文仿宋", FaceKind::Song},    {"STFangsong", FaceKind::Song}, {"细明体", FaceKind::Song},
    {"新细明体", FaceKind::Song},    {"MingLiU", FaceKind::Song},    {"PMingLiU", FaceKind::Song},
    {"楷体", FaceKind::Kai},         {"楷体_GB2312", FaceKind::Kai}, {"KaiTi", FaceKind::Kai},
    {"KaiTi_GB2312", FaceKind::Kai}, {"华文楷体", FaceKind::Kai},    {"STKaiti", FaceKind::Kai},
    {"标楷体", FaceKind::Kai},       {"DFKai-SB", FaceKind::Kai},    {"隶书", FaceKind::Kai},
    {"LiSu", FaceKind::Kai},         {"华文行楷", FaceKind::Kai},    {"STXingkai", FaceKind::Kai},
    {"黑体", FaceKind::Hei},         {"SimHei", FaceKind::Hei},      {"微软雅黑", FaceKind::Hei},
    {"Microsoft YaHei", FaceKind::Hei}, {"幼圆", FaceKind::Hei},     {"YouYuan", FaceKind::Hei},
    {"华文细黑", FaceKind::Hei},     {"STXihei", FaceKind::Hei},     {"华文黑体", FaceKind::Hei},
    {"STHeiti", FaceKind::Hei},      {"微软正黑体", FaceKind::Hei},  {"Microsoft JhengHei", FaceKind::Hei},
    {"Arial", FaceKind::Sans},       {"Tahoma", FaceKind::Sans},     {"Verdana", FaceKind::Sans},
    {"MS Sans Serif", FaceKind::Sans}, {"Microsoft Sans Serif", FaceKind::Sans},
    {"MS Shell Dlg", FaceKind::Sans}, {"MS Shell Dlg 2", FaceKind::Sans}, {"Segoe UI", FaceKind::Sans},
    {"System", FaceKind::Sans},      {"Arial Black", FaceKind::Sans}, {"Trebuchet MS", FaceKind::Sans},
    {"Times New Roman", FaceKind::Serif}, {"Times", FaceKind::Serif}, {"MS Serif", FaceKind::Serif},
    {"Georgia", FaceKind::Serif},    {"Book Antiqua", FaceKind::Serif},
    {"Courier New", FaceKind::Mono}, {"Courier", FaceKind::Mono},    {"Lucida Console", FaceKind::Mono},
    {"Consolas", FaceKind::Mono},    {"Fixedsys", FaceKind::Mono},   {"Terminal", FaceKind::Mono},
};

// Order is preference in each of these lists: moving a family changes which one is picked wherever
// several are installed.
constexpr std::string_view kSong[] = {"AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC",
                                      "Source Han Serif SC", "Source Han Serif CN", "AR PL UMing TW"};
// The last three families are Song faces, also found in kSong: without any Kai font, text still
// gets a serif Chinese face before the generic family is needed.
constexpr std::string_view kKai[] = {"AR PL UKai CN", "AR PL KaitiM GB", "AR PL UKai TW",
                                     "AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC"};
constexpr std::string_view kHei[] = {"WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                     "Source Han Sans SC", "Source Han Sans CN", "Droid Sans Fallback"};
// Liberation Sans and Arimo have the character widths of Arial, so text keeps its line lengths;
// DejaVu Sans is wider and therefore comes last. The serif and mono lists follow the same pattern
// for Times New Roman and Courier New.
constexpr std::string_view kSans[] = {"Liberation Sans", "Arimo", "DejaVu Sans"};
constexpr std::string_view kSerif[] = {"Liberation Serif", "Tinos", "DejaVu Serif"};
constexpr std::string_view kMono[] = {"Liberation Mono", "Cousine", "DejaVu Sans Mono"};

}  // namespace

// The span points at static storage, so callers may keep it, and the names in it, for the life of
// the program.
std::span<const FaceAlias> windowsFaces() { return kFaces; }

std::span<const std::string_view> lookAlikeFamilies(FaceKind kind) {
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a list.
    switch (kind) {
        case FaceKind::Song: return kSong;
        case FaceKind::Kai: return kKai;
        case FaceKind::Hei: return kHei;
        case FaceKind::Sans: return kSans;
        case FaceKind::Serif: return kSerif;
        case FaceKind::Mono: return kMono;
    }
    // Reached only by a value outside the named kinds.
    return kSans;
}

std::string_view genericFamily(FaceKind kind) {
    switch (kind) {
        case FaceKind::Mono: return "monospace";
        // Kai shares the answer of Song, in keeping with kKai, which ends in Song families.
        case FaceKind::Song:
        case FaceKind::Kai:
        case FaceKind::Serif: return "serif";
        case FaceKind::Hei:
        case FaceKind::Sans: return "sans-serif";
    }
    return "sans-serif";
}

}  // namespace sr::engine
