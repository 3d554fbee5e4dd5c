/*
 * Helpers shared by the FFmpeg code: allocation that throws instead of returning null, log
 * control, and error reporting that logs FFmpeg's text but throws a plain sentence.
 */
#include "platform/ffmpeg/av_handles.h"

#include "model/velmo_error.h"
#include "platform/process/log.h"

#include <mutex>

namespace velmo::ffmpeg {

Frame makeFrame() {
    Frame f(av_frame_alloc());
    if (!f) throw VelmoError("There isn't enough memory to process the video.");
    return f;
}

Packet makePacket() {
    Packet p(av_packet_alloc());
    if (!p) throw VelmoError("There isn't enough memory to process the video.");
    return p;
}

void quietLibraryLogs() {
    // The log level is global to the process, so it is set just once, even with several threads
    // calling.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string quotedName(const std::filesystem::path& path) {
    // Only the last path component is shown, without its folders.
    return "\u201c" + path.filename().string() + "\u201d";
}

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void throwLogged(const char* sentence, int code) {
    syslog::error("ffmpeg", std::string(sentence) + " " + errorText(code));
    throw VelmoError(sentence);
}

} // namespace velmo::ffmpeg
