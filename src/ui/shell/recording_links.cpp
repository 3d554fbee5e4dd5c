#include "ui/shell/recording_links.h"

#include "app/record_link.h"
#include "capture/recorder.h"
#include "model/string_table.h"
#include "platform/files/settings.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_commands.h"

namespace velmo::ui {

InstanceLink::Verdict RecordingLinks::handle(const std::string& text,
                                             const InstanceLink::Outcome& outcome) {
    const auto link = RecordLink::parse(text);
    if (!link) return {};
    // The user may have just turned links off in the file by hand.
    app_.settings().reload();
    if (!RecordLink::allowed(app_.settings())) {
        if (const auto problem = app_.settings().problem())
            app_.setNotice(localized("A link tried to control recording, but the settings can't "
                                     "be read, so it was refused. %1",
                                     {*problem}),
                           localized("Recording link blocked"));
        else
            app_.setNotice(localized("A link tried to control recording. To allow that, turn it "
                                     "on in Settings under Links and Terminal."),
                           localized("Recording link blocked"));
        return {RecordLink::refusal(app_.settings())};
    }
    if (!link->verb) return {};
    using Kind = Recorder::State::Kind;
    Recorder* recorder = app_.recorder();
    const auto state = recorder ? recorder->state().kind : Kind::idle;
    // A stop, pause or resume with nothing recording did nothing: its sender hears so, in the
    // words a stop in the window would get; the window itself says nothing.
    const InstanceLink::Verdict notRecording{localized("Not recording.")};
    switch (*link->verb) {
    case RecordVerb::start:
        if (!commands_) break;
        if (auto problem = commands_->start(outcome)) return {std::move(problem)};
        return {std::nullopt, true};
    case RecordVerb::stop:
        if (!commands_) return notRecording;
        commands_->stop(outcome);
        return {std::nullopt, true};
    case RecordVerb::pause:
        if (state == Kind::recording)
            recorder->pause();
        else if (state != Kind::paused)
            return notRecording;
        break;
    case RecordVerb::resume:
        if (state == Kind::paused)
            recorder->resume();
        else if (state != Kind::recording)
            return notRecording;
        break;
    }
    return {};
}

} // namespace velmo::ui
