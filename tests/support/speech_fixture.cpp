/*
 * Makes test takes with a single ffmpeg command and reads sound back as floats. makeVoiceTake
 * gathers the inputs, a filter graph with one output per track and the maps, then saves a project
 * beside the movie. decodeAudio turns a file into samples that a test can measure.
 */
#include "support/speech_fixture.h"

#include "model/project.h"
#include "platform/sound/audio_reader.h"
#include "support/media_fixture.h"

#include <fmt/format.h>
#include <stdexcept>

namespace velmo::test {

namespace fs = std::filesystem;

std::optional<fs::path> speechSample(const std::string& name) {
    const fs::path path = fs::path("/usr/share/pocketsphinx/test/data") / name;
    // The error_code form makes a failed lookup count as missing instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    return path;
}

void makeVoiceTake(const fs::path& folder, const VoiceTakeSpec& spec) {
    fs::create_directories(folder);
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    std::string graph;
    std::vector<std::string> maps;
    // The number of the next -i argument. The graph names inputs by it, so each -i must advance it
    // once: video, speech and white noise are 0, 1 and 2, and track 0 runs from [1] to [s0], then
    // from [s0][2] to [a0].
    int input = 0;
    if (spec.withVideo) {
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 fmt::format("color=c=gray:s=160x120:r=10:d={}", spec.duration)});
        maps.push_back(fmt::format("{}:v", input++));
    }
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        const SoundTrack& t = spec.tracks[i];
        std::vector<std::string> parts;
        if (t.speech) {
            argv.insert(argv.end(),
                        {"-f", "s16le", "-ar", "16000", "-ac", "1", "-i", t.speech->string()});
            // adelay takes milliseconds, so 1.5 s becomes 1500; apad adds endless silence, so
            // short speech still fills the take.
            parts.push_back(fmt::format("[{}]aresample=48000,adelay={}:all=1,apad[s{}]", input++,
                                        int(t.delay * 1000), i));
        } else {
            argv.insert(argv.end(), {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono"});
            parts.push_back(fmt::format("[{}]anull[s{}]", input++, i));
        }
        std::string mix = fmt::format("[s{}]", i);
        int inputs = 1;
        for (auto [color, amp] : {std::pair{"white", t.whiteNoise}, {"pink", t.pinkNoise}}) {
            if (amp <= 0) continue;
            // The seed follows the input number, so the noises differ from each other yet repeat
            // on every run.
            argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                     fmt::format("anoisesrc=color={}:amplitude={}:r=48000:seed={}",
                                                 color, amp, 7 + input)});
            mix += fmt::format("[{}]", input++);
            ++inputs;
        }
        // normalize=0 keeps amix from turning the speech down when noise is added. The first input
        // never ends by itself, so atrim sets the length.
        parts.push_back(fmt::format("{}amix=inputs={}:duration=first:normalize=0,atrim=0:{},"
                                    "aformat=channel_layouts={}[a{}]",
                                    mix, inputs, spec.duration, t.channels == 1 ? "mono" : "stereo",
                                    i));
        for (const auto& p : parts)
            graph += (graph.empty() ? "" : ";") + p;
        // Map order sets stream order: the picture first, then the tracks as listed in the spec.
        maps.push_back(fmt::format("[a{}]", i));
    }
    if (!graph.empty()) argv.insert(argv.end(), {"-filter_complex", graph});
    for (const auto& m : maps)
        argv.insert(argv.end(), {"-map", m});
    if (spec.withVideo) argv.insert(argv.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
    argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "192k", "-t", fmt::format("{}", spec.duration),
                             (folder / "screen.mov").string()});
    if (runProgram(argv) != 0) throw std::runtime_error("ffmpeg couldn't make the voice take");

    // Reached only when ffmpeg succeeded, so a failed take gets no project.
    Recording r;
    r.duration = spec.duration;
    r.pixelSize = {160, 120};
    r.audioTracks = spec.labels;
    Project(folder, r, Edit{}).save();
}

std::vector<float> decodeAudio(const fs::path& file, int channels, std::vector<int> trackIds) {
    AudioReader::Options options;
    options.format = {48000, channels, SampleType::float32};
    options.trackIds = std::move(trackIds);
    AudioReader reader(file, options);
    std::vector<float> out;
    // The frame count decides how much is copied: 1024 stereo frames give 2048 floats.
    while (auto chunk = reader.read())
        out.insert(out.end(), chunk->floats.begin(),
                   chunk->floats.begin() + std::ptrdiff_t(chunk->frames * channels));
    return out;
}

} // namespace velmo::test
