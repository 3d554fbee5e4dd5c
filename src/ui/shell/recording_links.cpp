#include "ui/shell/recording_links.h"

#include "app/record_link.h"
#include "capture/recorder.h"
#include "model/string_table.h"
#include "platform/files/settings.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_commands.h"

namespace velmo::ui {

std::optional<std::string> RecordingLinks::handle(const std::string& text) {
    const auto link = RecordLink::parse(text);
    if (!link) return std::nullopt;
    // The user may have just turned links off in the file by hand.
    app_.settings().reload();
    if (!RecordLink::allowed(app_.settings())) {
        app_.setNotice(localized("A link tried to control recording. To allow that, turn it on "
                                 "in Settings under Links and Terminal."),
                       localized("Recording link blocked"));
        return RecordLink::kRefusal;
    }
    if (!link->verb) return std::nullopt;
    using Kind = Recorder::State::Kind;
    Recorder* recorder = app_.recorder();
    switch (*link->verb) {
    case RecordVerb::start:
        if (commands_) return commands_->start();
        break;
    case RecordVerb::stop:
        if (commands_) commands_->stop();
        break;
    case RecordVerb::pause:
        if (recorder && recorder->state().is(Kind::recording)) recorder->pause();
        break;
    case RecordVerb::resume:
        if (recorder && recorder->state().is(Kind::paused)) recorder->resume();
        break;
    }
    return std::nullopt;
}

} // namespace velmo::ui
