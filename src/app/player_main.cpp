// screenreel-player [--speed S] [FILE] [nowav | playfromto(A,B)]
//
// Plays the recording behind its own program file (a self-contained player file); a player built
// without one plays FILE, or asks for one with a file dialog. The words after the file (all words,
// for a self-contained player) form the player's command line. A recording protected by a play
// password asks for it before any other window appears. --speed S, before the file, plays at S times
// the recorded speed (0.25 to 4); without it, at the speed last chosen in the menu.

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#ifndef SCREENREEL_VERSION
#define SCREENREEL_VERSION "0.0.0"
#endif

#include "container/password.h"
#include "container/section.h"
#include "engine/command_line.h"
#include "engine/playback_contract.h"
#include "platform/process_secrets.h"
#include "platform/recording_identity.h"
#include "platform/sdl_wave_audio.h"
#include "platform/start_event.h"
#include "platform/system_timer.h"
#include "platform/temp_files.h"
#include "ui/mm_form.h"
#include "ui/play_form.h"
#include "ui/resume_store.h"
#include "ui/speed_setting.h"
#include "ui/tool_icons.h"
#include "ui/translations.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kSelf = "/proc/self/exe";
constexpr const char* kPasswordVariable = "SCREENREEL_PASSWORD";

constexpr const char* kUsage =
    "usage: screenreel-player [FILE] [nowav | playfromto(A,B)]\n"
    "       screenreel-player --speed S [FILE] [nowav | playfromto(A,B)]\n"
    "       screenreel-player --help | --version\n"
    "  Plays the recording appended to this program, or FILE (a player file) when this program\n"
    "  carries none; without either it asks for a file.\n"
    "  --speed S          play S times as fast, the voice at its own pitch (0.25 to 4, for\n"
    "                     example 1.5); without it, at the speed last chosen in the menu\n"
    "  nowav              play without sound\n"
    "  playfromto(A,B)    play frames A to B - 1 of a single recording, then end; A and B count\n"
    "                     from 0, as the format defines (the control window's frame 1 is 0 here)\n"
    "  A click on the picture pauses and resumes, the right mouse button opens the menu, Escape\n"
    "  ends playback.\n"
    "  A recording protected by a play password asks for it; for runs without a screen, the\n"
    "  environment variable SCREENREEL_PASSWORD can give it instead.\n";

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        line += w;
    }
    return line;
}

// Whether this program carries a recording. The player itself never tests the trailer's magic; for
// our own program file we also ask for the magic the authoring tool writes (or a section directory).
bool carriesRecording(const sr::PlayerFile& file) {
    if (!file.container.multiSection) {
        std::array<std::uint8_t, sr::kPlayerTrailerSize> raw{};
        if (!file.source->readAt(file.container.fileSize - sr::kPlayerTrailerSize, raw)) return false;
        const sr::PlayerTrailer trailer = sr::PlayerTrailer::parse(raw);
        if (!std::equal(trailer.magic.begin(), trailer.magic.end(), sr::kPlayerMagic)) return false;
    }
    return sr::recognisePlayerFile(*file.source).ok();
}

// Opens FILE for playing. A file that cannot be opened gives its reason; one that holds no
// recording (checked before any password is asked) the plain "not a player file".
sr::Result<sr::PlayerFile> openForPlaying(const std::string& path) {
    auto opened = sr::openPlayerFile(path);
    if (!opened && opened.error().kind == sr::ErrorKind::Io) return sr::makeError(path + ": " + opened.error().message);
    if (!opened || !sr::recognisePlayerFile(*opened->source)) return sr::makeError(sr::notAPlayerFileText(path));
    return opened;
}

bool haveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// A platform that shows nothing (offscreen, minimal): a dialog there would wait for ever.
bool headless() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// A modal message before anything else is on the screen, and the same on stderr.
void tell(const std::string& text) {
    std::cerr << "screenreel-player: " << text << '\n';
    if (headless()) return;
    QMessageBox box(QMessageBox::NoIcon, "screenreel-player", QString::fromStdString(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The key of a recording protected by a play password: from the password dialog (three tries), or
// from SCREENREEL_PASSWORD when that was set. Nothing when it was not given or is wrong.
std::optional<sr::BlockAccess> playPassword(std::uint32_t storedDigest, std::optional<std::string>& fromEnvironment) {
    sr::platform::forbidCoreDumps();
    if (fromEnvironment) {
        std::optional<sr::BlockAccess> access = sr::checkPlayPassword(*fromEnvironment, storedDigest);
        sr::clearSecret(fromEnvironment->data(), fromEnvironment->size());
        fromEnvironment.reset();
        if (!access) tell("密码不对");
        return access;
    }
    if (headless()) {
        std::cerr << "screenreel-player: the recording is protected by a play password; without a screen to ask "
                     "for it, set "
                  << kPasswordVariable << ".\n";
        return std::nullopt;
    }
    std::optional<sr::Bytes> typed = sr::ui::TMmForm::askPassword(storedDigest);
    if (!typed) return std::nullopt;
    sr::BlockAccess access = sr::BlockAccess::password(*typed);
    sr::clearSecret(typed->data(), typed->size());
    return access;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "screenreel-player " SCREENREEL_VERSION "\n";
        return 0;
    }
    // --speed S (or --speed=S) before the file; the words from the file on are as they were.
    std::optional<std::int32_t> speed;
    if (!args.empty() && (args[0] == "--speed" || args[0].rfind("--speed=", 0) == 0)) {
        std::string value;
        if (args[0] == "--speed") {
            if (args.size() < 2) {
                std::cerr << "screenreel-player: --speed needs a value, for example --speed 1.5\n" << kUsage;
                return kExitUsage;
            }
            value = args[1];
            args.erase(args.begin(), args.begin() + 2);
        } else {
            value = args[0].substr(std::string("--speed=").size());
            args.erase(args.begin());
        }
        auto parsed = sr::engine::parseSpeed(value);
        if (!parsed) {
            std::cerr << "screenreel-player: " << parsed.error().message << '\n';
            return kExitUsage;
        }
        speed = *parsed;
    }
    // Taken out of the environment at once: no program started later (a browser opened from a
    // link, a helper of the desktop) inherits it.
    std::optional<std::string> passwordFromEnvironment = sr::platform::takeFromEnvironment(kPasswordVariable);
    if (passwordFromEnvironment && passwordFromEnvironment->empty()) passwordFromEnvironment.reset();

    // A self-contained player plays itself and takes every word as its command line.
    sr::PlayerFile file;
    std::string commandLine;
    bool pickFile = false;
    if (auto self = sr::openPlayerFile(kSelf); self && carriesRecording(*self)) {
        file = std::move(*self);
        commandLine = joined(args);
    } else if (args.empty()) {
        std::cerr << "screenreel-player: no recording is appended to this program and no FILE was given\n" << kUsage;
        if (!haveDisplay()) return kExitUsage;
        pickFile = true;
    } else {
        auto opened = openForPlaying(args[0]);
        if (!opened) {
            std::cerr << "screenreel-player: " << opened.error().message << '\n';
            return kExitFailure;
        }
        file = std::move(*opened);
        commandLine = joined(std::vector<std::string>(args.begin() + 1, args.end()));
    }

    if (!haveDisplay()) {
        std::cerr << "screenreel-player: no display to play on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "  Run it in a graphical session, or look into the file without one:\n"
                     "    screenreel info FILE          what the file holds\n"
                     "    screenreel frames FILE -o DIR the frames as pictures\n"
                     "    screenreel sound FILE -o OUT  the sound as a WAV file\n"
                     "  or play it without showing anything: QT_QPA_PLATFORM=offscreen screenreel-player ...\n";
        return kExitFailure;
    }

    QApplication app(argc, argv);
    if (!sr::ui::useLanguage(sr::ui::interfaceLanguage()))
        std::cerr << "screenreel-player: the English texts cannot be loaded; the windows speak Chinese\n";
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("screenreel"), sr::ui::applicationIcon()));

    if (pickFile) {
        if (headless()) return kExitUsage;
        const QString path = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open a player file"), QString(),
                                                          QStringLiteral("Player files (*.exe *.player);;All files (*)"));
        if (path.isEmpty()) return kExitUsage;
        auto opened = openForPlaying(path.toStdString());
        if (!opened) {
            tell(opened.error().message);
            return kExitFailure;
        }
        file = std::move(*opened);
    }

    // The password comes before any other window; without it the program ends at once.
    std::optional<sr::BlockAccess> access = sr::accessWithoutPassword(file.container);
    if (!access) {
        access = playPassword(file.container.accessNumber, passwordFromEnvironment);
        if (!access) return 0;
    }
    if (passwordFromEnvironment) sr::clearSecret(passwordFromEnvironment->data(), passwordFromEnvironment->size());

    // A word the player takes nothing from is named (the format ignores it without a word).
    bool startChosen = false;
    if (!file.container.sections.empty()) {
        auto first = sr::readSection(*file.source, file.container.sections.front().range);
        const std::int32_t frameCount = first ? first->header.frameCount : 0;
        startChosen = sr::engine::parsePlayRange(sr::engine::normalisedCommandLine(commandLine), frameCount).active;
        if (auto notice = sr::engine::ignoredCommandLine(commandLine, file.container.multiSection, frameCount);
            !notice.empty() && (first || file.container.multiSection))
            std::cerr << "screenreel-player: " << notice << '\n';
    }

    auto tempDirectory = sr::platform::PrivateTempDirectory::create();
    if (!tempDirectory) {
        std::cerr << "screenreel-player: " << tempDirectory.error().message << '\n';
        return kExitFailure;
    }
    sr::platform::SystemTimerService timers;
    sr::platform::SdlWaveAudio sound;
    sr::platform::PosixStartEvent startEvent;

    sr::ui::TPlayForm form(sr::ui::PlayFormServices{timers, sound, startEvent, **tempDirectory});
    form.setUnattended(headless());
    // Where recordings were left is kept by their contents, so a renamed lesson is still known; a
    // play range on the command line chooses where to start, and no offer is made.
    const std::unique_ptr<QSettings> settings = sr::ui::playerSettings();
    if (auto identity = sr::platform::recordingIdentity(*file.source))
        form.rememberPositions(settings.get(), std::move(*identity), !startChosen);
    form.playback().FormCreate(std::move(file), std::move(*access), commandLine);
    // Before the first section starts, so that its first frames already play at the speed.
    if (const std::int32_t playAt = speed.value_or(sr::ui::rememberedSpeed()); playAt != sr::engine::kNormalSpeed)
        form.playback().run(sr::engine::PlaybackCommand::Speed, playAt);
    form.playback().run(sr::engine::PlaybackCommand::Volume, sr::ui::rememberedVolume());
    form.playback().run(sr::engine::PlaybackCommand::Mute, sr::ui::rememberedMuted() ? 1 : 0);
    form.show();
    try {
        return app.exec();
    } catch (const std::bad_alloc&) {
        // The objects above go on the way out, and the temporary directory with them.
        std::cerr << "screenreel-player: out of memory\n";
        return kExitFailure;
    }
}
