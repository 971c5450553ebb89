/*
 * Changes the pace of 16-bit sound by running it through a small libavfilter graph: a buffer
 * source, one or more atempo stages, a format stage and a buffer sink. make() builds the graph
 * once for a fixed tempo, rate and channel count. After that the caller alternates push() and
 * pull(), then calls finish() and pulls until nothing comes. Filter output arrives in frames of
 * the filter's own size, so State keeps the current one between pulls and remembers how much of it
 * was handed out.
 */
#include "platform/tempo_stretcher.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "platform/av_error.h"

namespace sr::platform {

// The graph owns `source` and `sink`, which are therefore never freed by themselves. `pending` is
// null whenever no output frame is held, and pull() relies on that to know when to fetch.
struct TempoStretcher::State {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* pending = nullptr;     // output taken from the sink and not yet handed out
    std::size_t pendingUsed = 0;    // sample frames of `pending` already handed out
    std::int64_t framesIn = 0;      // the next input's time stamp, in samples
    double tempo = 1;
    int channels = 1;
    int sampleRate = 0;
    bool finished = false;

    // Both calls accept null, so a State that make() abandons halfway is released correctly too.
    ~State() {
        av_frame_free(&pending);
        avfilter_graph_free(&graph);
    }
};

namespace {

Error filterError(const std::string& what, int code) {
    return makeError("sound stretcher: " + what + ": " + avErrorText(code), ErrorKind::Io);
}

// "atempo=0.5,atempo=0.5" for 0.25: each stage takes 0.5 and up.
std::string atempoChain(double tempo) {
    std::string chain;
    // 0.3 gives one stage of 0.5 and leaves 0.6, so the chain is "atempo=0.5,atempo=0.600000".
    // Exactly 0.5 ends the loop. The tempo must be positive, or the loop would not end; make()
    // checks the range first.
    while (tempo < 0.5) {
        chain += "atempo=0.5,";
        tempo /= 0.5;
    }
    return chain + "atempo=" + std::to_string(tempo);
}

}  // namespace

Result<std::unique_ptr<TempoStretcher>> TempoStretcher::make(int sampleRate, int channels, double tempo) {
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(tempo >= kMinTempo && tempo <= kMaxTempo)) {
        return makeError("sound stretcher: tempo " + std::to_string(tempo) + " lies outside 0.25 to 4");
    }
    if (channels != 1 && channels != 2) return makeError("sound stretcher: only mono and stereo sound");
    if (sampleRate <= 0) return makeError("sound stretcher: no sample rate");

    auto s = std::make_unique<State>();
    s->tempo = tempo;
    s->channels = channels;
    s->sampleRate = sampleRate;
    s->graph = avfilter_graph_alloc();
    if (s->graph == nullptr) return makeError("sound stretcher: out of memory", ErrorKind::Io);
    // One thread: the device's decoding thread already runs it, a little ahead of the output.
    s->graph->nb_threads = 1;

    const char* layout = channels == 1 ? "mono" : "stereo";
    // A time base of one sample lets push() use its running frame count directly as the time
    // stamp.
    const std::string sourceArgs = "sample_rate=" + std::to_string(sampleRate) + ":sample_fmt=s16:channel_layout=" +
                                   layout + ":time_base=1/" + std::to_string(sampleRate);
    int rc = avfilter_graph_create_filter(&s->source, avfilter_get_by_name("abuffer"), "in", sourceArgs.c_str(),
                                          nullptr, s->graph);
    if (rc < 0) return filterError("input", rc);
    rc = avfilter_graph_create_filter(&s->sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, s->graph);
    if (rc < 0) return filterError("output", rc);

    // The output keeps the input's form, so that the device counts the same sample frames.
    const std::string chain = atempoChain(tempo) + ",aformat=sample_fmts=s16:sample_rates=" +
                              std::to_string(sampleRate) + ":channel_layouts=" + layout;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return makeError("sound stretcher: out of memory", ErrorKind::Io);
    }
    // The names are seen from outside the chain: the source's open output feeds the chain's start,
    // labelled "in", and the sink's open input takes its end, labelled "out". They are av_strdup
    // copies because avfilter_inout_free frees them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s->source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s->sink;
    rc = avfilter_graph_parse_ptr(s->graph, chain.c_str(), &inputs, &outputs, nullptr);
    // Parsing updates both pointers to whatever is left unlinked, so they are freed on success and
    // failure alike, before `rc` is looked at.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (rc < 0) return filterError("filter " + chain, rc);
    // Checks the links and settles the formats between filters; no sound can pass before this.
    rc = avfilter_graph_config(s->graph, nullptr);
    if (rc < 0) return filterError("filter " + chain, rc);
    return std::unique_ptr<TempoStretcher>(new TempoStretcher(std::move(s)));
}

TempoStretcher::TempoStretcher(std::unique_ptr<State> state) : s_(std::move(state)) {}
TempoStretcher::~TempoStretcher() = default;

double TempoStretcher::tempo() const { return s_->tempo; }
int TempoStretcher::channels() const { return s_->channels; }

Result<void> TempoStretcher::push(const std::int16_t* samples, std::size_t frames) {
    if (s_->finished) return makeError("sound stretcher: input after its end");
    if (frames == 0) return {};
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return makeError("sound stretcher: out of memory", ErrorKind::Io);
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&frame->ch_layout, s_->channels);
    frame->sample_rate = s_->sampleRate;
    frame->nb_samples = static_cast<int>(frames);
    frame->pts = s_->framesIn;
    // Sizes the buffer from the format, layout and sample count, so those must be set before it.
    int rc = av_frame_get_buffer(frame, 0);
    if (rc >= 0) {
        // Interleaved samples all lie in the first plane: 100 stereo frames are 100 × 2 × 2 = 400
        // bytes.
        std::memcpy(frame->data[0], samples, frames * static_cast<std::size_t>(s_->channels) * sizeof(std::int16_t));
        rc = av_buffersrc_add_frame_flags(s_->source, frame, 0);
    }
    // On success the source has taken over the buffer and this frees only the empty frame; on
    // failure it frees both.
    av_frame_free(&frame);
    if (rc < 0) return filterError("input", rc);
    // Advanced only for accepted input, so the time stamps stay without gaps.
    s_->framesIn += static_cast<std::int64_t>(frames);
    return {};
}

Result<void> TempoStretcher::finish() {
    if (s_->finished) return {};
    s_->finished = true;
    // A null frame marks the end of the stream, which makes the filters release what they hold.
    const int rc = av_buffersrc_add_frame_flags(s_->source, nullptr, 0);
    if (rc < 0) return filterError("end of input", rc);
    return {};
}

// Copies from the held frame, fetching another when it is used up, until `maxFrames` are given or
// the sink has none ready.
Result<std::size_t> TempoStretcher::pull(std::int16_t* out, std::size_t maxFrames) {
    std::size_t given = 0;
    const auto channels = static_cast<std::size_t>(s_->channels);
    while (given < maxFrames) {
        if (s_->pending == nullptr) {
            s_->pending = av_frame_alloc();
            if (s_->pending == nullptr) return makeError("sound stretcher: out of memory", ErrorKind::Io);
            const int rc = av_buffersink_get_frame(s_->sink, s_->pending);
            // Needing input and having ended are both normal: the call answers what it has so far,
            // perhaps 0.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                av_frame_free(&s_->pending);
                break;
            }
            if (rc < 0) {
                av_frame_free(&s_->pending);
                return filterError("output", rc);
            }
            s_->pendingUsed = 0;
        }
        const auto available = static_cast<std::size_t>(s_->pending->nb_samples) - s_->pendingUsed;
        // With 1024 frames held and 300 asked for, 300 go out and the next pull continues at frame
        // 300.
        const std::size_t n = std::min(available, maxFrames - given);
        const auto* from = reinterpret_cast<const std::int16_t*>(s_->pending->data[0]) + s_->pendingUsed * channels;
        std::memcpy(out + given * channels, from, n * channels * sizeof(std::int16_t));
        given += n;
        s_->pendingUsed += n;
        // Freeing also sets `pending` to null, so the next round fetches. A frame without samples
        // is dropped here too, which keeps the loop moving.
        if (s_->pendingUsed == static_cast<std::size_t>(s_->pending->nb_samples)) av_frame_free(&s_->pending);
    }
    return given;
}

}  // namespace sr::platform
