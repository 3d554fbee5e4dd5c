/*
 * Lists the cameras of a Linux machine and opens one of them for recording, with a microphone
 * beside it when one is asked for. devices() scans the device directory on each call, and open()
 * calls it again, so a choice is matched against what is plugged in at that moment. From then on
 * pictures and sound go from their own readers straight to the CameraOutput, and the returned
 * session only keeps both readers alive and stops them. The output is held as a bare pointer, so
 * it must outlive the running session.
 */
#include "platform/v4l2/v4l2_cameras.h"

#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_context.h"
#include "platform/v4l2/camera_reader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmo::v4l2 {

namespace {

// The card name of a device that captures video; none for anything else (metadata nodes,
// output-only devices, files that are not devices).
std::optional<std::string> captureCardName(const std::filesystem::path& path) {
    // Opened just for the query and closed before the answer is looked at, so no path out of here
    // leaks the descriptor. A node the user may not open for reading and writing counts as no
    // camera.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!ok) return std::nullopt;
    // capabilities describes the whole physical device and device_caps this one node, where the
    // driver fills it in. A webcam's metadata node can show video capture in the first but not in
    // the second, and would be listed as a second camera if the first were used.
    auto caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) return std::nullopt;
    // The card field has a fixed size, so the length is bounded by it and does not depend on a
    // terminating zero.
    return std::string(reinterpret_cast<const char*>(cap.card),
                       strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
}

// Owns the two readers of a take. The sound may be null, and the channel count is then 0 whatever
// was passed in.
class Session final : public CameraSession {
public:
    Session(std::unique_ptr<CameraReader> reader, std::unique_ptr<pulse::Capture> sound,
            int soundChannels)
        : reader_(std::move(reader)), sound_(std::move(sound)),
          soundChannels_(sound_ ? soundChannels : 0) {}
    // A caller may have stopped the session already, so stop() can run twice and the readers' own
    // stop() must bear that.
    ~Session() override { stop(); }
    int soundChannels() const override { return soundChannels_; }
    Size size() const override { return reader_->size(); }
    double frameRate() const override { return reader_->frameRate(); }
    void stop() override {
        reader_->stop();
        if (sound_) sound_->stop();
    }

private:
    std::unique_ptr<CameraReader> reader_;
    std::unique_ptr<pulse::Capture> sound_;
    // Must stay declared after sound_: its initialiser tests sound_, and members are initialised
    // in the order they are declared.
    int soundChannels_;
};

} // namespace

// The settings are kept by reference and must outlive this object. The sound sources may be null,
// and open() then records without a microphone.
V4l2Cameras::V4l2Cameras(Settings& settings, std::shared_ptr<pulse::PulseAudioSources> sound,
                         std::filesystem::path devices)
    : settings_(settings), sound_(std::move(sound)), dev_(std::move(devices)) {}

std::vector<CameraDevice> V4l2Cameras::devices() {
    std::vector<CameraDevice> out;
    if (settings_.getBool(kTestPatternSetting, false))
        out.push_back({kTestPatternID, localized("Test pattern")});
    // Errors go into this code instead of being thrown: a machine without the by-id directory
    // gives an empty loop, and its cameras are then listed by path.
    std::error_code ec;
    // Stable names first; a node without one is listed by its path.
    std::map<std::filesystem::path, std::filesystem::path> byNode;
    for (const auto& entry : std::filesystem::directory_iterator(dev_ / "v4l" / "by-id", ec)) {
        // The by-id entries are links, so each is resolved to its node, such as /dev/video0, which
        // is the key looked up below. A dangling link is skipped, and of several links to one node
        // the first one read stays.
        auto node = std::filesystem::canonical(entry.path(), ec);
        if (!ec && !byNode.count(node)) byNode[node] = entry.path();
    }
    std::vector<std::filesystem::path> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(dev_, ec))
        if (entry.path().filename().string().rfind("video", 0) == 0) nodes.push_back(entry.path());
    // A directory is read in no particular order. Sorting keeps the list steady between calls,
    // which matters because open() falls back on its first entry.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        auto name = captureCardName(node);
        if (!name) continue;
        // If the node cannot be resolved, canonical() gives an empty path, which is never a key
        // here, so the node's own path becomes the id.
        auto stable = byNode.find(std::filesystem::canonical(node, ec));
        auto id = stable != byNode.end() ? stable->second : node;
        out.push_back({id.string(), name->empty() ? node.filename().string() : *name});
    }
    return out;
}

std::unique_ptr<CameraSession> V4l2Cameras::open(const CameraSettings& settings,
                                                 CameraOutput* output) {
    auto all = devices();
    if (all.empty()) throw VelmoError("No camera found.");
    // The first entry stays chosen when no id is given, or when the wanted one is missing and
    // chosenOnly is off.
    auto chosen = all.front();
    if (settings.deviceID) {
        // Ids are compared as text. A camera listed by its by-id name is therefore not found by
        // its /dev/video path.
        auto found = std::find_if(all.begin(), all.end(), [&](const CameraDevice& d) {
            return d.id == *settings.deviceID;
        });
        if (found != all.end())
            chosen = *found;
        else if (settings.chosenOnly)
            throw VelmoError("The chosen camera isn't connected.");
    }
    CameraReader::Source source;
    // Every other id is a path that can be opened as it stands, either a by-id link or a node.
    source.device = chosen.id == kTestPatternID ? std::string() : chosen.id;
    source.width = settings.width;
    source.height = settings.height;
    source.frameRate = settings.frameRate;
    // Made before the sound, because the constructor opens the device and may throw: a busy camera
    // then fails before any microphone is touched.
    auto reader = std::make_unique<CameraReader>(
        source, [output](const CameraFrame& frame) { output->cameraFrame(frame); });

    // Sound problems never stop the camera: the movie is then silent.
    std::unique_ptr<pulse::Capture> sound;
    int soundChannels = 0;
    if (settings.micID && sound_) {
        try {
            // The chosen microphone, never another: one not connected yet is recorded, in mono,
            // once it is. An empty id chooses the default input.
            std::optional<AudioDevice> mic;
            if (settings.micID->empty()) {
                mic = sound_->defaultInput();
            } else {
                mic = AudioDevice{*settings.micID, *settings.micID, 1};
                for (const auto& d : sound_->inputs())
                    if (d.id == *settings.micID) mic = d;
            }
            if (mic) {
                sound = std::make_unique<pulse::Capture>(
                    sound_->context(), mic->id, 48000, mic->channels,
                    [output](const pulse::Chunk& chunk) {
                        output->cameraSound(pulse::toSamples(chunk));
                    },
                    nullptr);
                // The microphone found here only: when it goes, the server would move the stream
                // to another input, which the user did not choose to record. It is lost until it
                // is back, and the movie has silence meanwhile.
                sound->setInputHandler(
                    [output](bool available) { output->cameraInputChanged(available); });
                sound->setStaysOnSource(true);
                sound->start();
                // Set only once start() has returned, so a throw before this leaves 0. The count
                // reported is kept within 1 to 8: 0 becomes 1 and 12 becomes 8.
                soundChannels = std::clamp(mic->channels, 1, 8);
            }
        } catch (const VelmoError&) {
            // Drops a capture that was made but failed to start, so the session sees no sound at
            // all. Exceptions of other types still leave open().
            sound.reset();
        }
    }
    // The camera starts last, when nothing about the sound can fail the take any more. Pictures
    // may reach the output before open() has returned the session.
    reader->start();
    return std::make_unique<Session>(std::move(reader), std::move(sound), soundChannels);
}

} // namespace velmo::v4l2
