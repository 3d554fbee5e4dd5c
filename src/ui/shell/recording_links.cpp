#include "ui/shell/recording_links.h"

#include "app/record_link.h"
#include "capture/recorder.h"
#include "platform/files/settings.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_commands.h"

namespace velmo::ui {

bool RecordingLinks::allowed() const {
    const auto value = app_.settings().get(kAllowKey);
    return value && value->is_boolean() && value->get<bool>();
}

void RecordingLinks::handle(const std::string& text) {
    const auto link = RecordLink::parse(text);
    if (!link) return;
    if (!allowed()) {
        app_.setNotice("A link tried to control recording. To allow that, turn it on in Settings "
                       "under Links and Terminal.",
                       "Recording link blocked");
        return;
    }
    if (!link->verb) return;
    using Kind = Recorder::State::Kind;
    Recorder* recorder = app_.recorder();
    switch (*link->verb) {
    case RecordVerb::start:
        if (commands_) commands_->start();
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
}

} // namespace velmo::ui
