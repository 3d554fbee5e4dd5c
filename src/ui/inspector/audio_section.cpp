// The Media tab's sound desk: the selected sound clip, the recorded tracks' volumes and sync,
// with the music bed and the voice cleanup in their places; and the tab itself.

#include "ui/inspector/fold_section.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/media_sections.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/live_icon.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>

namespace velmo::ui {

namespace {

// A plain function, so that its address can serve as the list accessor when soundEditor() binds
// one clip's volume.
std::vector<SoundClip>& soundsOf(Edit& e) {
    return e.sounds;
}

bool has(const std::vector<std::string>& kinds, const char* kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Each coordinate is a fraction of the drawing size s, so the shape scales with the icon. When
// muted, the speaker body is filled and a cross stands beside it; otherwise the body is an outline
// with two sound arcs.
QIcon speakerIcon(bool muted) {
    return liveIcon(16, Theme::text, [muted](const QColor& ink, int size, double ratio) {
        return drawnSymbol(size, ink, 1.4, ratio, [muted](QPainter& p, double s, const QPen&) {
            QPainterPath body;
            body.moveTo(s * 0.12, s * 0.38);
            body.lineTo(s * 0.3, s * 0.38);
            body.lineTo(s * 0.5, s * 0.2);
            body.lineTo(s * 0.5, s * 0.8);
            body.lineTo(s * 0.3, s * 0.62);
            body.lineTo(s * 0.12, s * 0.62);
            body.closeSubpath();
            if (muted) {
                p.fillPath(body, p.pen().color());
                p.drawLine(QPointF(s * 0.62, s * 0.36), QPointF(s * 0.88, s * 0.64));
                p.drawLine(QPointF(s * 0.88, s * 0.36), QPointF(s * 0.62, s * 0.64));
            } else {
                p.drawPath(body);
                // Qt counts arc angles in sixteenths of a degree from three o'clock. These start
                // at -50° and span 100°, so both arcs bulge to the right, even above and below the
                // middle.
                p.drawArc(QRectF(s * 0.4, s * 0.3, s * 0.3, s * 0.4), -50 * 16, 100 * 16);
                p.drawArc(QRectF(s * 0.35, s * 0.15, s * 0.55, s * 0.7), -50 * 16, 100 * 16);
            }
        });
    });
}

// A track's volume slider with its mute button: muting stores 0, unmuting 1.
void gain(InspectorContext& c, RowColumn& column, std::function<QString()> title,
          EditPath<double> field, Shown shown) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->setAlignment(Qt::AlignBottom);
    // The range of 0 to 2 puts 1, the value unmuting stores, at the middle. The commit callback
    // keeps a reference to c, so the context has to outlive this row.
    auto* slider = new ValueSlider(
        title(), c.bind.live<double>(field), 0, 2, [&c] { c.bind.commit(); }, ValueSlider::percent,
        row);
    auto* mute = new QToolButton(row);
    mute->setAutoRaise(true);
    mute->setCursor(Qt::PointingHandCursor);
    EditorModel* model = &c.model();
    QObject::connect(mute, &QToolButton::clicked, mute, [model, field] {
        // The earlier level is not remembered: a track at 0.4 goes to 0 on the first click and to
        // 1 on the second. A slider dragged right down to 0 counts as muted too.
        model->commit([&](Edit& e) { field(e) = field(e) == 0 ? 1 : 0; });
    });
    h->addWidget(slider, 1);
    h->addWidget(mute, 0, Qt::AlignBottom);
    column.add(
        row,
        [slider, mute, model, field, title] {
            slider->refresh();
            const QString name = title();
            // The slider's caption follows the kinds of track the take has.
            if (auto* caption = slider->findChild<QLabel*>(); caption && caption->text() != name)
                caption->setText(name);
            slider->slider()->setAccessibleName(name);
            // An EditPath wants a mutable Edit, hence the cast. The value is only read here;
            // writing through it would change the edit without going through the model's commit().
            const bool silent = field(const_cast<Edit&>(model->edit())) == 0;
            const QString verb = silent ? i18n("Unmute") : i18n("Mute");
            mute->setIcon(speakerIcon(silent));
            mute->setToolTip(verb);
            mute->setAccessibleName(verb + QLatin1Char(' ') + name);
        },
        std::move(shown));
}

RowColumn* soundEditor(InspectorContext& c, const SoundClip& built) {
    EditorModel* model = &c.model();
    // Needs a selected sound, since the optional is read unchecked. The index is taken once and
    // bound into the volume slider, so this editor serves just the clip selected when it was
    // built.
    const std::size_t index = *model->selectedSoundIndex();
    auto* column = new RowColumn(10);
    column->add(new SectionLabel(i18n("Sound")));
    addDeleteHeader(
        *column, *model, [title = qt(built.title)] { return title; },
        symbolIcon(Symbol::microphone, 14, Theme::text));
    column->slider(i18n("Volume"),
                   c.bind.element<SoundClip, double>(
                       &soundsOf, index, [](SoundClip& s) -> double& { return s.volume; }, false),
                   0, 2, [&c] { c.bind.commit(); });
    return column;
}

} // namespace

// Adds the rows in the order they appear. The conditions are lambdas that ask the model whenever
// they are called, so the rows can follow a change in the take's tracks without being rebuilt.
void buildAudio(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto kinds = [model] { return model->audioKinds(); };
    const auto anyAudio = [kinds] { return !kinds().empty(); };
    // The screen's sound can be listed under either kind. With "audio" and "mic" the row shows as
    // "Audio"; when "system" is present, that title wins.
    const auto screenAudio = [kinds] {
        auto k = kinds();
        return has(k, "system") || has(k, "audio");
    };
    const auto screenTitle = [kinds] {
        return has(kinds(), "system") ? i18n("System audio") : i18n("Audio");
    };
    const auto mic = [kinds] { return has(kinds(), "mic"); };
    const auto camera = [model] { return model->project().recording.hasCamera; };

    column.add(new SectionLabel(i18n("Audio")));
    addText(
        column, [] { return i18n("No audio in this take."); }, 12, true,
        [anyAudio] { return !anyAudio(); });

    addSelectedItem<SoundClip>(column, *model, &EditorModel::selectedSoundIndex, &Edit::sounds,
                               [&c](const SoundClip& clip) { return soundEditor(c, clip); });

    buildMusic(c, column);

    // Sync, folded at first.
    auto* sync = new RowColumn(8);
    sync->setContentsMargins(0, 6, 0, 6);
    const auto commit = [&c] { c.bind.commit(); };
    // Sync offsets are stored in seconds and shown times 1000, so 0.12 reads "+120 ms" and the
    // sliders reach from -500 to +500 ms.
    const auto ms = formatted("%+.0f ms", 1000);
    sync->slider(i18n("Microphone"),
                 c.bind.live<double>([](Edit& e) -> double& { return e.sync.mic; }), -0.5, 0.5,
                 commit, ms, mic);
    auto* systemSync = sync->slider(
        screenTitle(), c.bind.live<double>([](Edit& e) -> double& { return e.sync.system; }), -0.5,
        0.5, commit, ms, screenAudio);
    // An empty row that exists for its refresh callback: the slider took its caption as a fixed
    // string, so the caption and accessible name have to be brought up to date here.
    sync->add(new QWidget, [systemSync, screenTitle] {
        const QString name = screenTitle();
        if (auto* caption = systemSync->findChild<QLabel*>(); caption && caption->text() != name)
            caption->setText(name);
        systemSync->slider()->setAccessibleName(name);
    });
    sync->slider(i18n("Camera"),
                 c.bind.live<double>([](Edit& e) -> double& { return e.sync.camera; }), -0.5, 0.5,
                 commit, ms, camera);
    sync->note(i18n("Positive plays later. Use this if a track drifted out of step."));
    auto* fold = new FoldSection(i18n("Sync"), sync, c.services.settings, {}, false);
    column.add(
        fold,
        [fold, sync] {
            // A folded section skips its refresh, so its sliders may be out of date; the toggled
            // handler below catches up as it opens.
            if (fold->expanded()) sync->refresh();
        },
        [anyAudio, camera] { return anyAudio() || camera(); });
    QObject::connect(fold->header(), &QToolButton::toggled, sync, [sync](bool on) {
        if (on) sync->refresh();
    });

    gain(
        c, column, screenTitle, [](Edit& e) -> double& { return e.gains.system; }, screenAudio);
    gain(
        c, column, [] { return i18n("Microphone"); },
        [](Edit& e) -> double& { return e.gains.mic; }, mic);

    // The cleanup rows have a column of their own, so one condition hides them all in a take
    // without audio, on top of the conditions the rows have themselves.
    auto* cleanup = new RowColumn(10);
    buildVoiceCleanup(c, *cleanup);
    column.add(
        cleanup, [cleanup] { cleanup->refresh(); }, anyAudio);
}

void buildMediaTab(InspectorContext& c, RowColumn& column) {
    buildCamera(c, column);
    auto* line = divider(nullptr);
    line->setContentsMargins(0, 6, 0, 6);
    column.add(line);
    buildAudio(c, column);
}

} // namespace velmo::ui
