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

constexpr std::int32_t kW = 64;
constexpr std::int32_t kH = 48;
constexpr std::int32_t kPeriod = 100;

struct Packet {
    std::vector<std::uint8_t> bytes;
    std::int64_t ms = 0;
    bool key = false;
};

struct Encoded {
    std::vector<std::uint8_t> config;
    std::vector<Packet> packets;
};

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
    c->time_base = AVRational{1, 1000};
    c->framerate = AVRational{1000 / kPeriod, 1};
    c->max_b_frames = 0;
    c->gop_size = 4;
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return out;
    }
    out.config.assign(c->extradata, c->extradata + c->extradata_size);
    AVFrame* f = av_frame_alloc();
    f->format = c->pix_fmt;
    f->width = kW;
    f->height = kH;
    av_frame_get_buffer(f, 0);
    AVPacket* p = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            out.packets.push_back({std::vector<std::uint8_t>(p->data, p->data + p->size), p->pts,
                                   (p->flags & AV_PKT_FLAG_KEY) != 0});
            av_packet_unref(p);
        }
    };
    for (std::int32_t n = 0; n < frames; ++n) {
        av_frame_make_writable(f);
        const std::uint32_t colour = colourOf(n);
        std::uint8_t u = 0, v = 0;
        chromaOfSum(4 * ((colour >> 16) & 0xFF), 4 * ((colour >> 8) & 0xFF), 4 * (colour & 0xFF), u, v);
        for (std::int32_t y = 0; y < kH; ++y) std::memset(f->data[0] + y * f->linesize[0], lumaOf(colour), kW);
        for (std::int32_t y = 0; y < kH / 2; ++y) {
            std::memset(f->data[1] + y * f->linesize[1], u, kW / 2);
            std::memset(f->data[2] + y * f->linesize[2], v, kW / 2);
        }
        f->pts = std::int64_t{n} * kPeriod;
        avcodec_send_frame(c, f);
        drain();
    }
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
        dir_ = fs::temp_directory_path() / ("screenreel-mp4-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "out.mp4").string();
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        fs::remove_all(dir_);
    }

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
    Yuv420Image picture{kW, kH, std::vector<std::uint8_t>(kW * kH, 16), std::vector<std::uint8_t>(kW * kH / 4, 128),
                        std::vector<std::uint8_t>(kW * kH / 4, 128)};
    EXPECT_FALSE((*packets)->writeVideo(picture, 0, kPeriod));
    ASSERT_TRUE((*packets)->writeVideoPacket(encoded.packets[0].bytes, 100, kPeriod, true));
    EXPECT_FALSE((*packets)->writeVideoPacket(encoded.packets[1].bytes, 100, kPeriod, false));  // time must grow
    EXPECT_FALSE((*packets)->writeVideoPacket({}, 200, kPeriod, false));

    auto pictures = open(std::nullopt);
    ASSERT_TRUE(pictures);
    EXPECT_FALSE((*pictures)->writeVideoPacket(encoded.packets[0].bytes, 0, kPeriod, true));
    EXPECT_TRUE((*pictures)->writeVideo(picture, 0, kPeriod));
}

}  // namespace
}  // namespace sr::video
