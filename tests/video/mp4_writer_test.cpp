// Mp4Writer fed with H.264 packets that another encoder made (as the page's encoder hands them
// over): the packets go into the file as they are, at the times given, and decode to the pictures
// encoded.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "export_support.h"
#include "video/mp4_writer.h"
#include "video/yuv_canvas.h"

namespace sr::video {
namespace {

namespace fs = std::filesystem;

// Width and height are multiples of 16, the H.264 macroblock size, so no padding is cropped away;
// being even, they also give whole chroma planes of 32 by 24.
constexpr std::int32_t kW = 64;
constexpr std::int32_t kH = 48;
// Milliseconds for one picture, so six pictures start at 0, 100, ... 500.
constexpr std::int32_t kPeriod = 100;

struct Packet {
    std::vector<std::uint8_t> bytes;
    std::int64_t ms = 0;
    bool key = false;
};

// Both members stay empty when the encoder is not found or does not open; the tests check for that
// before using them.
struct Encoded {
    std::vector<std::uint8_t> config;
    std::vector<Packet> packets;
};

// Neighbouring pictures differ by 40 in one channel and 20 in another: n = 0 gives 0, 200, 90 and
// n = 5 gives 200, 100, 90. From n = 7 the first channel wraps round, as 280 becomes 24.
std::uint32_t colourOf(std::int32_t n) {
    return argb(static_cast<std::uint8_t>(n * 40), static_cast<std::uint8_t>(200 - n * 20), 90);
}

// Solid pictures of colourOf(n), encoded by libx264 without reordering, with the configuration
// out of band (as a browser's encoder gives it).
Encoded encodeElsewhere(std::int32_t frames) {
    Encoded out;
    av_log_set_level(AV_LOG_ERROR);  // not the encoder's statistics
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return out;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = kW;
    c->height = kH;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is a millisecond, so a packet's pts can be used as its time without conversion.
    c->time_base = AVRational{1, 1000};
    c->framerate = AVRational{1000 / kPeriod, 1};
    // Without B-frames the packets leave in display order, so their times rise from one to the
    // next, as writeVideoPacket requires.
    c->max_b_frames = 0;
    // A key picture comes at least every four pictures, so a run of six holds both key packets and
    // dependent ones.
    c->gop_size = 4;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return out;
    }
    // The global header flag, set before opening, is what puts the parameter sets into extradata.
    out.config.assign(c->extradata, c->extradata + c->extradata_size);
    AVFrame* f = av_frame_alloc();
    f->format = c->pix_fmt;
    f->width = kW;
    f->height = kH;
    av_frame_get_buffer(f, 0);
    AVPacket* p = av_packet_alloc();
    // Takes packets until the encoder wants more input or, after the flush, has reached its end;
    // both give a non-zero result and end the loop. The bytes are copied because unreferencing the
    // packet gives up its buffer.
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            out.packets.push_back({std::vector<std::uint8_t>(p->data, p->data + p->size), p->pts,
                                   (p->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(p);
        }
    };
    for (std::int32_t n = 0; n < frames; ++n) {
        // The encoder may still hold a reference to the buffer of the picture before. This call
        // then gives the frame a buffer of its own, so painting does not alter a picture still
        // waiting to be encoded.
        av_frame_make_writable(f);
        const std::uint32_t colour = colourOf(n);
        std::uint8_t u = 0, v = 0;
        // The chroma function takes channel sums over a block of two by two pixels. In a solid
        // picture the four are alike, so a channel of 200 is passed as 800.
        chromaOfSum(4 * ((colour >> 16) & 0xFF), 4 * ((colour >> 8) & 0xFF), 4 * (colour & 0xFF), u, v);
        // Rows are linesize bytes apart, which can be more than the width, so each row is filled
        // separately.
        for (std::int32_t y = 0; y < kH; ++y) std::memset(f->data[0] + y * f->linesize[0], lumaOf(colour), kW);
        for (std::int32_t y = 0; y < kH / 2; ++y) {
            std::memset(f->data[1] + y * f->linesize[1], u, kW / 2);
            std::memset(f->data[2] + y * f->linesize[2], v, kW / 2);
        }
        f->pts = std::int64_t{n} * kPeriod;
        avcodec_send_frame(c, f);
        drain();
    }
    // A null frame tells the encoder that no more input comes, and the drain after it collects the
    // pictures it was still holding back. Without this the packets could be fewer than the frames.
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return out;
}

class Mp4WriterPackets : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("screenreel-mp4-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "out.mp4").string();
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(fd_, 0);
    }
    // GoogleTest runs this even when an assertion in SetUp failed, so the descriptor may still be
    // -1. Removing the directory also deletes other files a test put there.
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        fs::remove_all(dir_);
    }

    // The configuration selects the kind of input: with one the writer takes finished packets,
    // with nullopt it takes pictures and encodes them itself. There is no sound, and the two
    // chapters cover the 600 ms of six pictures.
    Result<std::unique_ptr<Mp4Writer>> open(std::optional<std::vector<std::uint8_t>> config) {
        VideoSettings settings;
        settings.width = kW;
        settings.height = kH;
        settings.framePeriodMs = kPeriod;
        settings.h264Config = std::move(config);
        return Mp4Writer::open(VideoOutput{fd_, path_, VideoContainer::Mp4}, settings, std::nullopt,
                               {{0, 300, "one"}, {300, 600, "two"}});
    }

    fs::path dir_;
    std::string path_;
    int fd_ = -1;
};

TEST_F(Mp4WriterPackets, PacketsGoInAtTheirTimesAndDecodeToTheirPictures) {
    constexpr std::int32_t kFrames = 6;
    const Encoded encoded = encodeElsewhere(kFrames);
    ASSERT_FALSE(encoded.config.empty());
    ASSERT_EQ(encoded.packets.size(), static_cast<std::size_t>(kFrames));
    auto writer = open(encoded.config);
    ASSERT_TRUE(writer) << writer.error().message;
    for (const Packet& p : encoded.packets) {
        auto written = (*writer)->writeVideoPacket(p.bytes, p.ms, kPeriod, p.key);
        ASSERT_TRUE(written) << written.error().message;
    }
    ASSERT_TRUE((*writer)->finish());

    const auto info = sr::testing::probe(path_);
    EXPECT_EQ(info.at("streams.stream.0.codec_name"), "h264");
    EXPECT_EQ(info.at("streams.stream.0.width"), "64");
    EXPECT_EQ(info.at("streams.stream.0.nb_frames"), "6");
    // Chapters are counted from 0, so this is the second one given to the writer.
    EXPECT_EQ(info.at("chapters.chapter.1.tags.title"), "two");
    const auto times = sr::testing::pictureTimesMs(path_);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(kFrames));
    for (std::int32_t n = 0; n < kFrames; ++n) EXPECT_NEAR(times[static_cast<std::size_t>(n)], n * kPeriod, 0.5) << n;
    const auto pictures = sr::testing::decodePictures(path_);
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kFrames));
    for (std::int32_t n = 0; n < kFrames; ++n) {
        // Solid colours survive H.264 and the round trip through YUV within a few levels.
        EXPECT_LT(sr::testing::meanDifference(pictures[static_cast<std::size_t>(n)], Bitmap(kW, kH, colourOf(n))), 4.0) << n;
    }
}

TEST_F(Mp4WriterPackets, MisuseIsRefused) {
    const Encoded encoded = encodeElsewhere(2);
    ASSERT_EQ(encoded.packets.size(), 2u);
    EXPECT_FALSE(open(std::vector<std::uint8_t>{}));  // packets need the configuration

    auto packets = open(encoded.config);
    ASSERT_TRUE(packets);
    // A black picture: luma 16 and chroma 128, with 3072 bytes of luma and 768 in each chroma
    // plane.
    Yuv420Image picture{kW, kH, std::vector<std::uint8_t>(kW * kH, 16), std::vector<std::uint8_t>(kW * kH / 4, 128),
                        std::vector<std::uint8_t>(kW * kH / 4, 128)};
    EXPECT_FALSE((*packets)->writeVideo(picture, 0, kPeriod));
    ASSERT_TRUE((*packets)->writeVideoPacket(encoded.packets[0].bytes, 100, kPeriod, true));
    // The packet before was accepted at 100, so an equal time is already refused, not just an
    // earlier one.
    EXPECT_FALSE((*packets)->writeVideoPacket(encoded.packets[1].bytes, 100, kPeriod, false));  // time must grow
    // The time 200 would be acceptable, which leaves the missing bytes as the reason for refusal.
    EXPECT_FALSE((*packets)->writeVideoPacket({}, 200, kPeriod, false));

    auto pictures = open(std::nullopt);
    ASSERT_TRUE(pictures);
    EXPECT_FALSE((*pictures)->writeVideoPacket(encoded.packets[0].bytes, 0, kPeriod, true));
    EXPECT_TRUE((*pictures)->writeVideo(picture, 0, kPeriod));
}

// The export's way with sound on a thread of its own: the AAC encoder taken from the writer, the
// pictures (given without a copy) encoded ahead and held, each muxed with its sound when that comes.
// The file must equal the one written the plain way, byte for byte. 15 s of pictures are held
// before any sound comes: more than the muxer's interleaving waits for a stream, so that packets
// muxed out of turn would show.
TEST_F(Mp4WriterPackets, SoundEncodedApartAndPicturesHeldMakeTheSameFile) {
    constexpr std::int32_t kFrames = 150;
    // A tenth of a second is 1600 samples, while an AAC frame usually takes 1024. The pieces
    // therefore do not line up with the encoder's frames: the first fills one and leaves 576
    // samples over for the next.
    constexpr int kRate = 16000;
    const AudioSettings audio{kRate, 1};
    // Luma runs from 16 to 215 in a pattern that shifts with n, and the last plane goes from 100
    // to 249 over the 150 frames without wrapping, so every picture is different.
    auto pictureOf = [](std::int32_t n) {
        Yuv420Image p{kW, kH, std::vector<std::uint8_t>(kW * kH), std::vector<std::uint8_t>(kW * kH / 4, 128),
                      std::vector<std::uint8_t>(kW * kH / 4, static_cast<std::uint8_t>(100 + n))};
        for (std::size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<std::uint8_t>(16 + (i * 7 + n * 13) % 200);
        return p;
    };
    // A frame's sound: 100 ms of a tone that changes with the frame.
    auto soundOf = [](std::int32_t n) {
        std::vector<std::int16_t> s(kRate / 10);
        // The samples form a sawtooth between -9600 and 9300. For n = 0 the phase advances by 3
        // each sample, so the second one is 900 - 9600 = -8700.
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(((i * (n + 3)) % 64) * 300 - 9600);
        return s;
    };
    // No H.264 configuration is set, so both writers below encode the pictures themselves, from
    // the same settings.
    VideoSettings settings;
    settings.width = kW;
    settings.height = kH;
    settings.framePeriodMs = kPeriod;

    {
        auto plain = Mp4Writer::open(VideoOutput{fd_, path_, VideoContainer::Mp4}, settings, audio, {});
        ASSERT_TRUE(plain) << plain.error().message;
        // Each picture is followed by its own 100 ms of sound; the second writer has to mux in
        // this same order.
        for (std::int32_t n = 0; n < kFrames; ++n) {
            ASSERT_TRUE((*plain)->writeVideo(pictureOf(n), n * kPeriod, kPeriod));
            const auto sound = soundOf(n);
            ASSERT_TRUE((*plain)->writeAudio(sound.data(), sound.size()));
        }
        ASSERT_TRUE((*plain)->finish());
    }

    const std::string apartPath = (dir_ / "apart.mp4").string();
    const int apartFd = ::open(apartPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(apartFd, 0);
    {
        auto apart = Mp4Writer::open(VideoOutput{apartFd, apartPath, VideoContainer::Mp4}, settings, audio, {});
        ASSERT_TRUE(apart) << apart.error().message;
        Mp4Writer& writer = **apart;
        AudioPackets none;
        EXPECT_FALSE(writer.writeAudioPackets(none));  // the writer still encodes its sound
        std::unique_ptr<AacEncoder> encoder = writer.takeAudioEncoder();
        ASSERT_NE(encoder, nullptr);
        EXPECT_FALSE(writer.writeAudio(soundOf(0).data(), 10));  // ... and now it does not
        // Holding starts before the first picture is written, so that all of them queue up instead
        // of going to the muxer.
        writer.holdVideoPackets();
        EXPECT_FALSE(writer.muxHeldVideo());  // nothing held yet
        auto picture = VideoPicture::make(kW, kH);
        ASSERT_TRUE(picture) << picture.error().message;
        for (std::int32_t n = 0; n < kFrames; ++n) {
            // One picture object serves all frames. As it is handed over without a copy, the
            // encoder may still be using the last contents, so it must be made writable before
            // each repaint.
            ASSERT_TRUE(picture->makeWritable());
            const Yuv420Image p = pictureOf(n);
            const std::vector<std::uint8_t>* planes[3] = {&p.y, &p.u, &p.v};
            for (int i = 0; i < 3; ++i) {
                // Plane 0 has 48 rows of 64 bytes, the chroma planes 24 rows of 32. The source
                // rows are packed while the destination rows lie a stride apart, hence the copy
                // row by row.
                const std::size_t width = i ? kW / 2 : kW, rows = i ? kH / 2 : kH;
                for (std::size_t y = 0; y < rows; ++y)
                    std::memcpy(picture->plane(i) + y * static_cast<std::size_t>(picture->stride(i)),
                                planes[i]->data() + y * width, width);
            }
            ASSERT_TRUE(writer.writeVideo(*picture, n * kPeriod, kPeriod));
        }
        EXPECT_EQ(writer.heldVideoPictures(), static_cast<std::size_t>(kFrames));
        // One container is reused for all pieces. The writer has to leave it empty each time, or
        // packets already muxed would be handed over again with the next piece.
        AudioPackets packets;
        for (std::int32_t n = 0; n < kFrames; ++n) {
            ASSERT_TRUE(writer.muxHeldVideo());
            const auto sound = soundOf(n);
            ASSERT_TRUE(encoder->write(sound.data(), sound.size(), packets));
            ASSERT_TRUE(writer.writeAudioPackets(packets));
            EXPECT_TRUE(packets.empty());
        }
        // The 240000 samples do not divide evenly into frames of 1024: 234 are filled and 384
        // samples remain. Finishing the encoder brings out what it still holds, which must reach
        // the writer before the file is finished.
        ASSERT_TRUE(encoder->finish(packets));
        ASSERT_TRUE(writer.writeAudioPackets(packets));
        ASSERT_TRUE(writer.finish());
    }
    ::close(apartFd);

    // A file that cannot be opened gives an empty result, and a short read is cut to the bytes
    // received.
    auto bytesOf = [](const std::string& path) {
        std::vector<char> bytes(static_cast<std::size_t>(fs::file_size(path)));
        std::FILE* f = std::fopen(path.c_str(), "rb");
        const std::size_t got = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        if (f) std::fclose(f);
        bytes.resize(got);
        return bytes;
    };
    const auto plainBytes = bytesOf(path_);
    // Guards the comparison below, since two empty files would also be equal.
    ASSERT_GT(plainBytes.size(), 1000u);
    EXPECT_EQ(sr::testing::probe(path_)["streams.stream.1.codec_name"], "aac");
    EXPECT_TRUE(plainBytes == bytesOf(apartPath));
}

}  // namespace
}  // namespace sr::video
