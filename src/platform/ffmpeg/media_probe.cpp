/*
 * Describes a media file's tracks (kind, times, size, format) and its total duration. The first
 * pass takes everything from the header through one MediaInput. When that header can't be relied
 * on, or the box structure is broken, a second MediaInput reads the packets to the end and
 * replaces each track's start and duration with the span they cover. Only this second pass can set
 * damagedAfter, so a file that passes the header checks is reported without its packets being
 * read. The total is taken last, from whichever times then stand.
 */
#include "platform/media/media_probe.h"

#include "platform/ffmpeg/media_input.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {
namespace ffmpeg {

int displayRotation(const AVStream* st) {
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    double ccw = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    // FFmpeg gives NaN for a matrix that can't be inverted; rounding that to an integer would have
    // no defined result.
    if (std::isnan(ccw)) return 0;
    // Quarter turns only: anything else is shown upright.
    int cw = int(std::lround(-ccw / 90.0)) * 90;
    // The remainder keeps the sign of cw, so 360 is added before the second one: 90 degrees
    // counter-clockwise gives cw = -90 and returns 270.
    return ((cw % 360) + 360) % 360;
}

} // namespace ffmpeg

namespace {

using namespace ffmpeg;

// Cover art comes as a video stream; counting it as other keeps it out of the header check and the
// total duration.
TrackKind kindOf(const AVStream* st) {
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        return (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ? TrackKind::other
                                                               : TrackKind::video;
    case AVMEDIA_TYPE_AUDIO:
        return TrackKind::audio;
    default:
        return TrackKind::other;
    }
}

// Fragmented and cut-off files carry headers that claim more (or less) than the file holds:
// no duration at all, or samples indexed beyond the end of the file.
bool headerReliable(const MediaInput& in) {
    AVFormatContext* ctx = in.get();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (kindOf(st) == TrackKind::other) continue;
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return false;
        // A stream without index entries is judged by its duration alone. With entries the last
        // one is tested: 200 bytes at position 900 of a 1000-byte file end at 1100, so the header
        // isn't believed.
        int n = avformat_index_get_entries_count(st);
        if (n > 0) {
            const AVIndexEntry* last = avformat_index_get_entry(st, n - 1);
            if (last && last->pos + last->size > int64_t(in.fileSize())) return false;
        }
    }
    return true;
}

// The time span each stream's readable packets really cover; where reading found damage.
std::optional<double> scanPackets(const MediaFile& file, std::vector<MediaTrack>& tracks) {
    MediaInput in(file);
    AVFormatContext* ctx = in.get();
    // Opposite infinities let the first packet set both ends; a stream still infinite after the
    // loop had no packet with a time.
    std::vector<double> first(ctx->nb_streams, std::numeric_limits<double>::infinity());
    std::vector<double> last(ctx->nb_streams, -std::numeric_limits<double>::infinity());
    Packet packet = makePacket();
    while (in.readPacket(packet.get())) {
        unsigned i = unsigned(packet->stream_index);
        if (i >= ctx->nb_streams) continue;
        int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (ts == AV_NOPTS_VALUE) continue;
        AVRational tb = ctx->streams[i]->time_base;
        double t = seconds(ts, tb);
        // Packets come in decoding order, which can differ from display order, so the span is the
        // smallest start and the largest end, not the first and last packet.
        first[i] = std::min(first[i], t);
        last[i] = std::max(last[i], t + seconds(std::max<int64_t>(packet->duration, 0), tb));
    }
    for (auto& track : tracks) {
        unsigned i = unsigned(track.index);
        if (i < ctx->nb_streams && std::isfinite(first[i])) {
            track.start = first[i];
            track.duration = std::max(0.0, last[i] - first[i]);
        } else {
            // Without a timed packet the header's claim is dropped, and the track counts as empty.
            track.start = 0;
            track.duration = 0;
        }
    }
    return in.damagedAfter();
}

MediaTrack describe(const AVStream* st, const AVFormatContext* ctx) {
    const AVCodecParameters* par = st->codecpar;
    MediaTrack t;
    t.kind = kindOf(st);
    t.index = st->index;
    t.id = trackId(ctx, st);
    t.start = st->start_time != AV_NOPTS_VALUE ? seconds(st->start_time, st->time_base) : 0;
    t.duration = st->duration > 0 ? seconds(st->duration, st->time_base) : 0;
    t.codec = avcodec_get_name(par->codec_id);
    if (par->codec_tag) {
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
        av_fourcc_make_string(tag, par->codec_tag);
        t.codecTag = tag;
    }
    if (t.kind == TrackKind::video) {
        // The average rate is preferred, then r_frame_rate; 0 stands for a rate that neither
        // gives.
        AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                              ? st->avg_frame_rate
                              : st->r_frame_rate;
        t.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        t.width = par->width;
        t.height = par->height;
        t.rotation = displayRotation(st);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(par->format));
        t.hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
    } else if (t.kind == TrackKind::audio) {
        t.sampleRate = par->sample_rate;
        t.channels = par->ch_layout.nb_channels;
    }
    return t;
}

} // namespace

MediaInfo probeMedia(const MediaFile& file) {
    MediaInfo info;
    bool reliable = false;
    {
        // The block closes this input before scanPackets() opens the file again from its start.
        MediaInput in(file);
        for (unsigned i = 0; i < in.get()->nb_streams; ++i)
            info.tracks.push_back(describe(in.stream(int(i)), in.get()));
        // A broken file is read to find where: its header or an index at its end may still
        // describe what can't be read.
        reliable = headerReliable(in) && !in.broken();
    }
    if (!reliable) info.damagedAfter = scanPackets(file, info.tracks);
    for (const auto& t : info.tracks)
        if (t.kind != TrackKind::other) info.duration = std::max(info.duration, t.end());
    return info;
}

} // namespace velmo
