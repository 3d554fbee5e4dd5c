/*
 * Gives the media classes and functions bodies that do no media work. Calls that would have to
 * produce or store media throw VelmoError through one helper, while the MediaInfo queries and the
 * plain getters answer with empty or zero values. The constructors of both readers and of the
 * movie writer throw too, so a caller fails at construction, before any read or append.
 */
#include "model/velmo_error.h"
#include "platform/audio_file.h"
#include "platform/audio_reader.h"
#include "platform/media_probe.h"
#include "platform/movie_writer.h"
#include "platform/picture.h"
#include "platform/video_reader.h"

namespace velmo {

namespace {
// Being noreturn lets functions with a result end in this call without a return statement.
[[noreturn]] void notYet() {
    throw VelmoError("This media operation isn't available yet.");
}
} // namespace

// Throws before the fill callback is called.
ImageBuffer ImageBuffer::make(int, int, const std::function<void(std::uint8_t*, int)>&) {
    notYet();
}
ImageBuffer ImageBuffer::copyOf(const BgraView&) {
    notYet();
}
// Null whatever the tracks are, so callers must check before dereferencing.
const MediaTrack* MediaInfo::firstVideo() const {
    return nullptr;
}
std::vector<const MediaTrack*> MediaInfo::audioTracks() const {
    return {};
}
Size MediaInfo::naturalSize() const {
    return {};
}
int MediaInfo::rotation() const {
    return 0;
}
Size MediaInfo::displaySize() const {
    return {};
}
MediaInfo probeMedia(const std::filesystem::path&) {
    notYet();
}

struct VideoReader::Impl {};
// Delegates to the constructor below, so its exception passes through here and no object comes to
// exist.
VideoReader::VideoReader(const std::filesystem::path& path) : VideoReader(path, Options{}) {}
VideoReader::VideoReader(const std::filesystem::path&, const Options&) {
    notYet();
}
VideoReader::~VideoReader() = default;
VideoFrame VideoReader::frameAt(double) {
    notYet();
}
std::optional<VideoFrame> VideoReader::next() {
    notYet();
}
void VideoReader::seek(double) {
    notYet();
}
double VideoReader::duration() const {
    return 0;
}
Size VideoReader::outputSize() const {
    return {};
}
double VideoReader::frameRate() const {
    return 0;
}
ImageBuffer frameAtTime(const std::filesystem::path&, double, Size) {
    notYet();
}

// format() returns a reference, so the value needs a home that outlives the call.
struct AudioReader::Impl {
    AudioFormat format;
};
AudioReader::AudioReader(const std::filesystem::path&, const Options&) {
    notYet();
}
AudioReader::~AudioReader() = default;
std::optional<AudioChunk> AudioReader::read() {
    notYet();
}
const AudioFormat& AudioReader::format() const {
    return impl_->format;
}

AudioData readAudioFile(const std::filesystem::path&, bool, double) {
    notYet();
}
// Throws before touching the path, so a file already there keeps its contents.
void writeAudioFile(const std::filesystem::path&, const AudioData&, AudioFileType, int) {
    notYet();
}

ImageBuffer loadPicture(const std::filesystem::path&, std::int64_t) {
    notYet();
}
ImageBuffer decodePicture(const std::vector<std::uint8_t>&, std::int64_t) {
    notYet();
}
std::vector<std::uint8_t> encodePng(const BgraView&) {
    notYet();
}
void writePng(const std::filesystem::path&, const BgraView&) {
    notYet();
}

struct MovieWriter::Impl {};
MovieWriter::MovieWriter(const Options&) {
    notYet();
}
MovieWriter::~MovieWriter() = default;
bool MovieWriter::isReadyForVideo() const {
    return false;
}
bool MovieWriter::isReadyForAudio(int) const {
    return false;
}
// False agrees with isReadyForVideo(): no frame is taken.
bool MovieWriter::appendVideo(const BgraView&, double) {
    return false;
}
bool MovieWriter::appendAudio(int, const float*, int, double) {
    return false;
}
// The handler is dropped and not called; failure shows through status() and finish(), which agree.
void MovieWriter::setFailureHandler(std::function<void(const std::string&)>) {}
MovieWriter::Status MovieWriter::status() const {
    return Status::failed;
}
std::string MovieWriter::errorMessage() const {
    return {};
}
MovieWriter::Status MovieWriter::finish() {
    return Status::failed;
}
void MovieWriter::cancel() {}

} // namespace velmo
