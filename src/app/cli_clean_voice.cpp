#include "app/cli.h"
#include "model/timecode.h"
#include "platform/process/interrupts.h"
#include "tools/voice_cleanup.h"

#include <fmt/format.h>

namespace velmo {

void CLI::cleanVoice(Arguments& arguments) {
    const Project::Ptr take = takeWord("clean-voice", arguments);
    // Ctrl-C, SIGTERM and SIGHUP cancel the cleanup, which removes its hidden file before the
    // process ends.
    const Interrupts::Watch watch;
    const VoiceCleanup::Report report = VoiceCleanup::process(
        *take, [](double) {}, &Interrupts::flag());
    take->saveChange([](Edit& edit) { edit.voice.on = true; });
    print(
        fmt::format("{} of audio cleaned in {:.1f} s", timecode(report.duration), report.elapsed));
}

} // namespace velmo
