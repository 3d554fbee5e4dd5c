#include "support/sync_analysis.h"

#include "platform/media/video_reader.h"
#include "platform/sound/audio_reader.h"
#include "support/sync_signal.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace velmo::test {
namespace {

double brightness(const ImageBuffer& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = image.data() + std::size_t(y) * std::size_t(image.stride());
        for (int x = 0; x < image.width() * 4; ++x)
            if (x % 4 != 3) sum += row[x];
    }
    return sum / (3.0 * image.width() * image.height());
}

// The index of the mark nearest `t`, when one lies within `within` seconds.
std::optional<std::size_t> nearest(const std::vector<HostTime>& marks, HostTime t, double within) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i] != SyncSignal::kUnsure && std::abs(toSeconds(marks[i] - t)) <= within &&
            (!best || std::abs(marks[i] - t) < std::abs(marks[*best] - t)))
            best = i;
    return best;
}

double mean(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to) {
    return from == to ? 0 : std::accumulate(from, to, 0.0) / double(to - from);
}

} // namespace

std::vector<double> flashesIn(const std::filesystem::path& movie) {
    VideoReader::Options options;
    options.maxSize = {32, 32};
    options.threads = 2;
    options.cacheFrames = 1;
    VideoReader reader(movie, options);
    std::vector<double> found;
    bool dark = false;
    while (auto frame = reader.next()) {
        double level = brightness(frame->image);
        if (dark && level > 128) found.push_back(frame->time);
        dark = level < 64;
    }
    return found;
}

std::vector<double> beepsIn(const std::filesystem::path& movie, int trackId) {
    AudioReader::Options options;
    options.format = {48000, 1, SampleType::float32};
    options.trackIds = {trackId};
    AudioReader reader(movie, options);
    const double rate = options.format.sampleRate;
    // A beep starts where its tone first reaches half its level after a quiet stretch; a tone
    // starting at phase 0 takes 1/12 of its period to get there.
    const float threshold = SyncSignal::kBeepLevel / 2;
    const double rise = 1 / (12 * SyncSignal::kBeepFrequency);
    std::vector<double> found;
    std::int64_t quiet = 0, position = 0;
    while (auto chunk = reader.read()) {
        for (std::int64_t i = 0; i < chunk->frames; ++i, ++position) {
            float v = std::abs(chunk->floats[std::size_t(i)]);
            if (v >= threshold && quiet >= std::int64_t(rate / 4))
                found.push_back(double(position) / rate - rise);
            quiet = v < threshold / 5 ? quiet + 1 : (v >= threshold ? 0 : quiet);
        }
    }
    return found;
}

double SyncReport::withinAFrame(double slack) const {
    if (marks.empty()) return 0;
    auto in = std::count_if(marks.begin(), marks.end(), [&](const Mark& m) {
        return m.offset >= -kCaptureInterval - slack && m.offset <= slack;
    });
    return double(in) / double(marks.size());
}

double SyncReport::worst() const {
    double w = 0;
    for (const auto& m : marks)
        if (std::abs(m.offset) > std::abs(w)) w = m.offset;
    return w;
}

SyncReport compareSync(const std::vector<double>& flashes, const std::vector<double>& beeps,
                       const std::vector<HostTime>& flashMarks,
                       const std::vector<HostTime>& beepMarks, const std::vector<HostTime>& looks) {
    SyncReport report;
    if (flashes.empty() || flashMarks.empty()) return report;
    // The shift from movie time to the monotonic clock: the one that lines the flashes found up
    // with the marks best (marks are a period apart, the errors milliseconds).
    HostTime shift = 0;
    double bestScore = INFINITY;
    for (auto mark : flashMarks) {
        if (mark == SyncSignal::kUnsure) continue;
        HostTime s = mark - fromSeconds(flashes.front());
        double score = 0;
        for (double f : flashes) {
            auto k = nearest(flashMarks, fromSeconds(f) + s, 1e9);
            score += std::abs(toSeconds(flashMarks[*k] - fromSeconds(f) - s));
        }
        if (score < bestScore) {
            bestScore = score;
            shift = s;
        }
    }
    std::vector<double> at, beepAt, offsets;
    std::vector<std::size_t> index; // of each mark in the helper's sequence
    for (double f : flashes) {
        auto k = nearest(flashMarks, fromSeconds(f) + shift, 0.2);
        if (!k || *k >= beepMarks.size() || beepMarks[*k] == SyncSignal::kUnsure) continue;
        auto beep = std::find_if(beeps.begin(), beeps.end(), [&](double b) {
            return std::abs(toSeconds(fromSeconds(b) + shift - beepMarks[*k])) <= 0.2;
        });
        if (beep == beeps.end()) continue;
        double offset = (*beep - f) - toSeconds(beepMarks[*k] - flashMarks[*k]);
        report.marks.push_back({f, offset});
        at.push_back(f);
        beepAt.push_back(*beep);
        offsets.push_back(offset);
        index.push_back(*k);
    }
    if (offsets.empty()) return report;
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Each flash's picture was taken at the capture's look and stands in the movie at its stamp:
    // the look less the stamp is where the movie's zero lies on the clock, as the pictures place
    // it (give or take the writer's rounding of stamps; the median is not moved by a few marks
    // rounded apart). Against that zero each beep's own place is the sound's true offset from
    // its picture, with the capture's delay taken out.
    std::vector<double> zeros;
    for (std::size_t i = 0; i < at.size(); ++i)
        if (index[i] < looks.size() && looks[index[i]] != SyncSignal::kUnsure)
            zeros.push_back(toSeconds(looks[index[i]]) - at[i]);
    if (zeros.empty()) return report;
    const double zero = median(zeros);
    std::vector<double> trueOffset(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i)
        trueOffset[i] = beepAt[i] + zero - toSeconds(beepMarks[index[i]]);
    // The median of kPhases marks is not moved by a mark or two that went wrong.
    auto estimate = [&](std::size_t from, std::size_t count) {
        return median({trueOffset.begin() + std::ptrdiff_t(from),
                       trueOffset.begin() + std::ptrdiff_t(from + count)});
    };
    const std::size_t group = std::min(kPhases, offsets.size());
    report.start = estimate(0, group);
    report.end = estimate(offsets.size() - group, group);
    std::vector<double> groupAt, groupOffset;
    for (std::size_t i = 0; i + kPhases <= offsets.size(); i += kPhases) {
        groupAt.push_back(
            mean(at.begin() + std::ptrdiff_t(i), at.begin() + std::ptrdiff_t(i + kPhases)));
        groupOffset.push_back(estimate(i, kPhases));
    }
    if (groupAt.size() >= 2) {
        double mt = mean(groupAt.begin(), groupAt.end());
        double mo = mean(groupOffset.begin(), groupOffset.end());
        double num = 0, den = 0;
        for (std::size_t i = 0; i < groupAt.size(); ++i) {
            num += (groupAt[i] - mt) * (groupOffset[i] - mo);
            den += (groupAt[i] - mt) * (groupAt[i] - mt);
        }
        if (den > 0) report.driftPerHour = num / den * 3600;
    } else {
        // Fewer marks than two groups: the start and end estimates, at their groups' middles.
        auto from = mean(at.begin(), at.begin() + std::ptrdiff_t(group));
        auto to = mean(at.end() - std::ptrdiff_t(group), at.end());
        if (to > from) report.driftPerHour = (report.end - report.start) / (to - from) * 3600;
    }
    return report;
}

} // namespace velmo::test
