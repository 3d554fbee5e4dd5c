// The music bed: a built-in track or the user's own file, its volume and fade, and removing it.

#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/media_sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/live_icon.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace velmo::ui {

namespace {

constexpr double kNewVolume = 0.25;
constexpr double kNewFade = 1.5;

// A quaver.
QIcon musicIcon() {
    return liveIcon(14, Theme::text, [](const QColor& colour, int size, double ratio) {
        return drawnSymbol(size, colour, 1.3, ratio, [](QPainter& p, double s, const QPen&) {
            p.setBrush(p.pen().color());
            p.drawEllipse(QPointF(s * 0.35, s * 0.75), s * 0.14, s * 0.11);
            p.drawLine(QPointF(s * 0.48, s * 0.75), QPointF(s * 0.48, s * 0.15));
            p.drawLine(QPointF(s * 0.48, s * 0.15), QPointF(s * 0.75, s * 0.32));
        });
    });
}

// A music field as a live slider value: a new bed's value while there is none, and writes only
// while a bed is set.
Binding<double> musicValue(const EditBindings& bind, double Music::*field, double fallback) {
    EditorModel* model = &bind.model();
    return {[model, field, fallback] {
                const auto& music = model->edit().music;
                return music ? (*music).*field : fallback;
            },
            [bind, field](const double& v) {
                if (!bind.model().edit().music) {
                    bind.model().apply();
                    return;
                }
                bind.write([&](Edit& e) { (*e.music).*field = v; });
            }};
}

// The row offered while the take has no music. It owns the token that pending picks check: a
// pick that ends after the row (and so the take's inspector) has gone changes nothing, and the
// model is held weakly, so a late pick never reaches another take.
class MusicOffer final : public QWidget {
public:
    explicit MusicOffer(InspectorContext& c) : context_(c) {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 6, 0, 0);
        h->setSpacing(8);
        auto* library = new QToolButton(this);
        library->setText(i18n("Music Library"));
        library->setIcon(symbolIcon(Symbol::musicList, 14, Theme::text));
        library->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        library->setAccessibleName(library->text());
        library->setToolTip(
            i18n("Tracks made by Brisora Recorder, free to use in anything you publish"));
        library->setPopupMode(QToolButton::InstantPopup);
        library->setFocusPolicy(Qt::NoFocus);
        library->setFont(pixelFont(library->font(), 12));
        auto* menu = new QMenu(library);
        for (const MusicLibrary::Track& track : MusicLibrary::tracks()) {
            menu->addAction(qt(track.name) + " · " + i18n(track.mood),
                            [this, track] { pickTrack(track); });
        }
        library->setMenu(menu);
        auto* own = new QPushButton(i18n("Your Own…"), this);
        own->setAccessibleName(own->text());
        styleButton(own, ButtonLook::borderless);
        QObject::connect(own, &QPushButton::clicked, this, [this, own] { pickFile(own); });
        h->addWidget(library);
        h->addWidget(own);
        h->addStretch(1);
    }

    void pickTrack(const MusicLibrary::Track& track) {
        auto render = context_.musicFile();
        runOffMainThread(
            alive_,
            [render, track]() -> std::optional<std::filesystem::path> {
                try {
                    return render(track);
                } catch (...) {
                    return std::nullopt;
                }
            },
            [this, name = track.name](std::optional<std::filesystem::path> file) {
                if (!file)
                    context_.beep();
                else
                    add(*file, name);
            });
    }

    void pickFile(QWidget* over) {
        std::weak_ptr<bool> alive = alive_;
        context_.chooseAudio(over, [this, alive](std::optional<std::filesystem::path> file) {
            if (alive.expired() || !file) return;
            add(*file, file->stem().string());
        });
    }

private:
    // Copies the file into the take and makes it the bed under `title`; a failure only beeps.
    void add(const std::filesystem::path& file, const std::string& title) {
        std::weak_ptr<bool> alive = alive_;
        InspectorContext* c = &context_;
        context_.model().addMusic(file, title, [alive, c](std::exception_ptr failed) {
            if (failed && !alive.expired()) c->beep();
        });
    }

    InspectorContext& context_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

void buildMusic(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto present = [model] { return model->edit().music.has_value(); };
    column.add(new MusicOffer(c), {}, [present] { return !present(); });
    column.add(new SectionLabel(i18n("Music")), {}, present);
    addHeader(
        column,
        [model] {
            const auto& music = model->edit().music;
            return music ? qt(music->title) : QString();
        },
        HeaderLook::name, musicIcon(), i18n("Remove"),
        [model] { model->commit([](Edit& e) { e.music.reset(); }); }, present);
    const auto commit = [&c] { c.bind.commit(); };
    column.slider(i18n("Volume"), musicValue(c.bind, &Music::volume, kNewVolume), 0, 1, commit,
                  ValueSlider::percent, present);
    column.slider(i18n("Fade in and out"), musicValue(c.bind, &Music::fade, kNewFade), 0.2, 5,
                  commit, formatted("%.1f s"), present);
    column.note(i18n("Loops to fill the video and plays under cards and freezes."), present);
}

} // namespace velmo::ui
