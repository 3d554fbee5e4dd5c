/*
 * Generates a short, repeatable take on disk and in memory. makeExportTake writes the media files
 * and fills a recording and an edit whose values must agree with them; scene then turns the take
 * into what the renderer reads.
 */
#include "support/export_take.h"

#include "model/auto_zoom.h"
#include "platform/sound/audio_file.h"
#include "support/media_fixture.h"

#include <cmath>

namespace velmo::test {

// Each call copies the edit and recording as they are now and derives the zoom track afresh, so a
// test may change the take first. The folder must still exist.
RenderScene ExportTake::scene() const {
    RenderScene s;
    s.edit = edit;
    s.recording = recording;
    s.track = AutoZoom::track(recording);
    s.folder = FolderHandle::open(folder);
    return s;
}

ExportTake makeExportTake(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    MovieSpec spec;
    spec.video =
        VideoSettings{VideoCodec::h264, 640, 400, 60, 4'000'000, 60, true, ColorTags::bt709, 2};
    spec.frames = 120;
    spec.audioTracks = 2;
    writePatternMovie(folder / "screen.mov", spec);

    AudioData music;
    music.channels.assign(2, std::vector<float>(48000));
    // 660 whole cycles in 48000 samples, the same in both channels.
    for (int i = 0; i < 48000; ++i)
        music.channels[0][std::size_t(i)] = music.channels[1][std::size_t(i)] =
            0.3f * float(std::sin(2 * M_PI * 660 * i / 48000.0));
    writeAudioFile(folder / "music.m4a", music, AudioFileType::aacM4a);

    ExportTake take;
    take.folder = folder;
    Recording& r = take.recording;
    r.duration = 2;
    r.pixelSize = {640, 400};
    r.audioTracks = std::vector<std::string>{"system", "mic"};
    // 121 samples, both ends included: k = 60 gives t = 1 and x = 0.4, k = 120 gives t = 2 and x =
    // 0.5.
    for (int k = 0; k <= 120; ++k) {
        CursorSample s;
        s.t = k / 60.0;
        s.x = 0.3 + 0.2 * k / 120.0;
        s.y = 0.4;
        r.cursor.push_back(s);
    }
    r.cursorRendered = true;
    // Half of pixelSize each way, so two pixels to a point.
    r.pointSize = Size{320, 200};

    Edit& e = take.edit;
    e.cuts = {Cut{Uuid::random(), 0.5, 0.7}};
    e.speeds = {Speed{Uuid::random(), 1.0, 1.4, 2.0, false}};
    e.freezes = {Freeze{Uuid::random(), 1.5, 0.3}};
    Zoom zoom;
    zoom.start = 0.2;
    zoom.end = 0.9;
    zoom.scale = 1.5;
    zoom.pinned = Point{0.5, 0.5};
    e.zooms = {zoom};
    e.intro = Card{"Hello", "", 0.4};
    Music m;
    m.file = "music.m4a";
    m.volume = 0.5;
    m.fade = 0.2;
    e.music.emplace(m);
    return take;
}

} // namespace velmo::test
