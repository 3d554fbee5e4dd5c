// The Look tab: saved and starter looks, the background, and the folding sections of the look.

#include "model/edit_changes.h"
#include "model/string_table.h"
#include "model/user_message.h"
#include "model/velmo_error.h"
#include "render/scene/backgrounds.h"
#include "render/scene/picture_file.h"
#include "ui/inspector/fold_section.h"
#include "ui/inspector/inspector_symbols.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/looks_menu.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/inspector/swatch.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/sheet.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

namespace velmo::ui {

namespace {

// Matched by index with the folds table in buildFullLook, so both need the same length and order:
// index 3 is the logo in each.
constexpr const char* kSectionKeys[] = {"velmo.section.frame", "velmo.section.cursor",
                                        "velmo.section.colour", "velmo.section.logo",
                                        "velmo.section.crop"};

// "The background image and logo can't be found, …" over the tab while a picture is gone.
QWidget* missingNotice(InspectorContext& c, RowColumn& column) {
    // The row is always built; the last argument of add decides whether it shows. Text and
    // visibility both come from Looks::missing, so they follow the style without any extra state.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* icon = new QLabel(row);
    // A pixmap has its colour baked in, so it is drawn again whenever the appearance changes.
    Theme::follow(icon, [icon] {
        icon->setPixmap(inspectorSymbol(InspectorSymbol::warning, 14, Theme::warningText()));
    });
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(row);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(pixelFont(text->font(), 11));
    Theme::tint(text, QPalette::WindowText, Theme::warningText);
    h->addWidget(icon, 0, Qt::AlignTop);
    h->addWidget(text, 1);
    EditorModel* model = &c.model();
    column.add(
        row,
        [model, text] {
            // Whole sentences, as other languages can't join the names the same way.
            const auto gone = Looks::missing(model->edit().style);
            // front() below needs at least one entry, and with none the row is hidden anyway.
            if (gone.empty()) return;
            const QString wanted =
                gone.size() > 1
                    ? i18n("The background image and logo can't be found, so it's left out. "
                           "Choose it again to restore it.")
                : gone.front() == "logo"
                    ? i18n("The logo can't be found, so it's left out. Choose it again to "
                           "restore it.")
                    : i18n("The background image can't be found, so it's left out. Choose it "
                           "again to restore it.");
            if (text->text() != wanted) text->setText(wanted);
        },
        [model] { return !Looks::missing(model->edit().style).empty(); });
    return row;
}

// Keeps a copy of the picture and makes it the background; the reason when the copy failed.
std::optional<std::string> useBackgroundPicture(InspectorContext& c,
                                                const std::filesystem::path& picture) {
    // Copying comes first and the edit is touched only once it has worked, so a failure leaves the
    // background as it was. Callers get the reason as text and need not catch the copy's
    // exceptions.
    std::filesystem::path copy;
    try {
        copy = c.looks.store().keep(picture, untranslated("Backgrounds"));
    } catch (const std::exception&) {
        // current_exception() gives the failure only while it is being handled, so the text is
        // made inside the handler.
        return userMessage(std::current_exception(), localized("Unknown error."));
    }
    // Path and kind change in one commit, so the new picture and the switch to it belong to the
    // same step.
    c.bind.commit([&](Edit& e) {
        e.style.imagePath = copy.string();
        e.style.background = "image";
    });
    return std::nullopt;
}

void pickImage(InspectorContext& c, QWidget* over) {
    // The answer can come after the inspector has been rebuilt, so the widget is watched instead
    // of held by plain pointer.
    QPointer<QWidget> alive(over);
    c.chooseImage(over, [&c, alive](std::optional<std::filesystem::path> chosen) {
        if (!alive) return;
        // Without a chosen file nothing is copied; the commit runs reuseBackgroundImage on the
        // edit instead.
        if (!chosen) {
            c.bind.commit(&reuseBackgroundImage);
            return;
        }
        // The refusal check runs first, so a picture that is turned down is never copied into the
        // store. Either step leaves its reason in error, and an empty one means the background has
        // been set.
        auto error = InspectorContext::refusal(*chosen);
        if (!error) error = useBackgroundPicture(c, *chosen);
        if (!error) return;
        // The background stays as it was; the sheet says why the picture didn't take (the
        // reason names the picture).
        auto* alert = makeAlert(alive->window(), i18n("Your image"), qt(*error));
        alert->addButton(QMessageBox::Ok);
        openSheet(alive->window(), alert);
    });
}

// The desktop's wallpaper as the background; a sheet says why when it can't be.
void useWallpaper(InspectorContext& c, QWidget* over) {
    // Stays empty on success; each way to fail fills it, and one sheet at the end shows it.
    QString problem;
    try {
        const std::filesystem::path picture = c.desktopPicture();
        // Goes into the message through the two-argument arg(), which fills both places in one
        // pass, so a "%2" inside a file name is not replaced by the reason.
        const QString name = qt(picture.filename().string());
        // Read as the renderer reads it: a wallpaper it couldn't draw is refused here.
        if (const auto why = pictureProblem(picture))
            problem = i18n("Couldn't use the desktop's wallpaper “%1”. %2").arg(name, qt(*why));
        else if (auto error = useBackgroundPicture(c, picture))
            problem = i18n("Couldn't keep a copy of the desktop's wallpaper: %1").arg(qt(*error));
    } catch (const VelmoError& e) {
        // Reached when a step throws, such as finding the wallpaper. A failed copy doesn't come
        // this way, as useBackgroundPicture returns its reason.
        problem = qt(e.message());
    }
    // over comes from a QPointer and may be null. By now the background has been set or refused,
    // so only the message is lost.
    if (problem.isEmpty() || !over) return;
    auto* alert = makeAlert(over->window(), i18n("Use Desktop Wallpaper"), problem);
    alert->addButton(QMessageBox::Ok);
    openSheet(over->window(), alert);
}

// The picture of the "Your image" swatch: read and made small on the pool once per path (a
// slow disk or a large picture never holds the window), the swatch repainted when it arrives.
struct PictureCache {
    // The path last asked for, set before its picture has arrived. Together with a null image it
    // means still loading or unreadable.
    std::string path;
    QImage image;
    // A watching pointer, not an owner: the swatch's paint closure keeps this cache alive, and the
    // cache only has to find its way back to the swatch.
    QPointer<QWidget> shownIn;
    // Goes away with the cache, so the weak pointer given to the pool job expires then. The
    // callback below uses this and must not run after that.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Called while painting, so it returns at once with what it has: the picture, or a null image
    // that makes the swatch draw its symbol.
    const QImage& at(const std::string& p) {
        if (p != path) {
            // Noted before the read starts, so paints during the read don't start another. It also
            // means a file that couldn't be read is not tried again until the path changes.
            path = p;
            image = QImage();
            runOffMainThread(
                std::weak_ptr<bool>(alive),
                [p] {
                    const auto picture = loadPictureFile(p);
                    // The shorter side becomes 256, so 1024 × 512 is kept as 512 × 256: enough to
                    // fill a small swatch while the full picture is let go.
                    return picture
                               ? picture->scaled(QSize(256, 256), Qt::KeepAspectRatioByExpanding,
                                                 Qt::SmoothTransformation)
                               : QImage();
                },
                [this, p](QImage loaded) {
                    // If the path changed from A to B during the read, A's late picture is
                    // dropped; B has a read of its own.
                    if (path != p) return;
                    image = std::move(loaded);
                    // The repaint calls at() again with the same path, which now returns the
                    // picture.
                    if (shownIn) shownIn->update();
                });
        }
        return image;
    }
};

// One swatch per preset, then the solid colour and the user's picture. Each tells whether it is
// chosen by comparing style.background with its own id, so a click only changes the edit and no
// swatch has to clear another.
SwatchGrid* backgroundGrid(InspectorContext& c) {
    auto* grid = new SwatchGrid;
    EditorModel* model = &c.model();
    for (const Backgrounds::Preset& preset : Backgrounds::presets()) {
        // An owned copy for the closures. The paint closure below keeps a reference to the preset
        // itself, so the presets must stay in place as long as the grid.
        const std::string id(preset.id);
        auto* s = new Swatch(
            i18n(preset.name),
            [&preset](QPainter& p, const QRectF& r) { paintPreset(p, r, preset); },
            [model, id] { return model->edit().style.background == id; });
        QObject::connect(s, &Swatch::clicked, s,
                         [&c, id] { c.bind.commit([&](Edit& e) { e.style.background = id; }); });
        grid->add(s);
    }
    auto* solid = new Swatch(
        i18n("Solid colour"),
        [model](QPainter& p, const QRectF& r) {
            p.fillRect(r, toColour(model->edit().style.color));
            // The symbol follows the shorter side: a 60 × 40 swatch gives 40 × 0.45 = 18 points.
            // The minimum of 6 below keeps a tiny swatch from asking for an empty pixmap.
            const int side = static_cast<int>(std::min(r.width(), r.height()) * 0.45);
            QColor white(255, 255, 255);
            white.setAlphaF(0.55f);
            QPixmap mark = inspectorSymbol(InspectorSymbol::eyedropper, std::max(side, 6), white);
            p.drawPixmap(QPointF(r.center().x() - side / 2.0, r.center().y() - side / 2.0), mark);
        },
        [model] { return model->edit().style.background == "solid"; });
    QObject::connect(solid, &Swatch::clicked, solid,
                     [&c] { c.bind.commit([](Edit& e) { e.style.background = "solid"; }); });
    grid->add(solid);
    // Made before the swatch because the paint closure needs it; the link back to the swatch is
    // set once that exists.
    auto cache = std::make_shared<PictureCache>();
    auto* image = new Swatch(
        i18n("Your image"),
        [model, cache](QPainter& p, const QRectF& r) {
            const auto& path = model->edit().style.imagePath;
            // The two branches make this a temporary QImage, kept alive by the reference until the
            // paint ends. Copying it is cheap, as QImage shares its pixels.
            const QImage& picture = path ? cache->at(*path) : QImage();
            if (!picture.isNull()) {
                // Fills the swatch without distortion: a 200 × 100 picture in a 60 × 60 swatch
                // becomes 120 × 60.
                QImage filled = picture.scaled(r.size().toSize(), Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation);
                // The middle part in the swatch's size. In that example x starts at (120 - 60) / 2
                // = 30 and y at 0, cutting 30 off each side.
                QRectF source(
                    QPointF((filled.width() - r.width()) / 2, (filled.height() - r.height()) / 2),
                    r.size());
                p.drawImage(r, filled, source);
                return;
            }
            const int side = static_cast<int>(std::min(r.width(), r.height()) * 0.5);
            p.drawPixmap(
                QPointF(r.center().x() - side / 2.0, r.center().y() - side / 2.0),
                inspectorSymbol(InspectorSymbol::photo, std::max(side, 6), Theme::muted()));
        },
        [model] { return model->edit().style.background == "image"; });
    cache->shownIn = image;
    QObject::connect(image, &Swatch::clicked, image, [&c, image] { pickImage(c, image); });
    grid->add(image);
    return grid;
}

// Rows appear in the order they are added. Those that fit only one kind of background carry a
// condition that reads the edit again, so choosing a swatch is enough to show or hide them.
void buildFullLook(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto background = [model] { return model->edit().style.background; };

    auto* header = makeLooksHeader(c);
    header->setContentsMargins(0, 4, 0, 0);
    column.add(header);
    missingNotice(c, column);
    column.add(new SectionLabel(i18n("Background")));
    auto* grid = backgroundGrid(c);
    column.add(grid, [grid] { grid->refresh(); });
    column.colour(i18n("Colour"),
                  colourBinding(c.bind, [](Edit& e) -> RGB& { return e.style.color; }), false,
                  [background] { return background() == "solid"; });
    column.slider(
        i18n("Background blur"),
        c.bind.live<double>([](Edit& e) -> double& { return e.style.backgroundBlur; }), 0, 1,
        [&c] { c.bind.commit(); }, ValueSlider::percent,
        [background] { return background() == "image"; });
    auto* section = column.button(
        i18n("Style a Section of the Video"),
        [model] { model->add(TimelineLane::section, model->time()); }, ButtonLook::borderless);
    section->setToolTip(
        i18n("Give the stretch at the playhead its own background, frame and colour"));
    // The column is watched, not held, as it only serves to place a message sheet.
    column.button(
        i18n("Use Desktop Wallpaper"),
        [&c, at = QPointer<QWidget>(&column)] { useWallpaper(c, at); }, ButtonLook::borderless);
    // Shown while the background is one of the presets, which find() recognises by id. Exactly 0
    // reads "Off" instead of a percentage.
    column.slider(
        i18n("Drift"), c.bind.live<double>([](Edit& e) -> double& { return e.style.flow; }), 0, 1,
        [&c] { c.bind.commit(); },
        [](double v) { return v == 0 ? i18n("Off") : ValueSlider::percent(v); },
        [background] { return Backgrounds::find(background()) != nullptr; });

    struct Fold {
        const char* title;
        SectionBuilder build;
        bool open;
    };
    // The last value is the state passed to FoldSection with the settings key; only Frame has it
    // set to open.
    const Fold folds[] = {{textKey("Frame"), &buildFrame, true},
                          {textKey("Cursor"), &buildCursor, false},
                          {textKey("Colour"), &buildGrade, false},
                          {textKey("Logo"), &buildLogo, false},
                          {textKey("Crop"), &buildCrop, false}};
    for (std::size_t i = 0; i < std::size(folds); ++i) {
        // Dividers go between sections, so the first gets none: five sections, four lines.
        if (i > 0) column.add(divider(nullptr));
        auto* content = new RowColumn(10);
        folds[i].build(c, *content);
        auto* fold = new FoldSection(i18n(folds[i].title), content, c.services.settings,
                                     kSectionKeys[i], folds[i].open);
        // A folded section is not read again until it opens.
        column.add(fold, [fold, content] {
            if (fold->expanded()) content->refresh();
        });
        // Refreshes skip a folded section, so its controls may show old values. Reading it on
        // opening brings them up to date without waiting for the next change.
        QObject::connect(fold->header(), &QToolButton::toggled, content, [content](bool on) {
            if (on) content->refresh();
        });
    }
}

// Shows the editor of the selected style section, made again when another section is chosen.
class SectionEditorHost final : public QWidget {
public:
    explicit SectionEditorHost(InspectorContext& c) : context_(c) {
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }
    void refresh() {
        const auto index = context_.model().selectedSectionIndex();
        std::optional<Uuid> id;
        // The editor is tied to the section's id, not its index: when section 0 is deleted,
        // section 1 moves to index 0 but keeps its id, and so its editor.
        if (index) id = context_.model().edit().sections[*index].id;
        // Two empty values compare equal, so nothing is made or deleted while no section is
        // selected.
        if (id != shown_) {
            shown_ = id;
            // Deleted later because the change of selection may have started in this very editor,
            // whose code could still be running.
            if (editor_) editor_->deleteLater();
            editor_ = nullptr;
            if (id) {
                editor_ = makeSectionEditor(context_, this);
                layout_->addWidget(editor_);
            }
        }
        // The cast gives null both for no editor and for one that isn't a RowColumn, and either is
        // then left alone.
        if (auto* rows = dynamic_cast<RowColumn*>(editor_)) rows->refresh();
    }

private:
    InspectorContext& context_;
    QVBoxLayout* layout_;
    QWidget* editor_ = nullptr;
    std::optional<Uuid> shown_;
};

} // namespace

// The look of the whole video and the editor of one section take turns. Their conditions are exact
// opposites, so one of the two shows at a time, and both are built once and kept while hidden.
void buildLookTab(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    auto* whole = new RowColumn(10);
    buildFullLook(c, *whole);
    column.add(
        whole, [whole] { whole->refresh(); }, [model] { return !model->selectedSectionIndex(); });
    auto* host = new SectionEditorHost(c);
    column.add(
        host, [host] { host->refresh(); },
        [model] { return model->selectedSectionIndex().has_value(); });
}

} // namespace velmo::ui
