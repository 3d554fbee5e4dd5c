// The Logo section: a picture in one corner of the finished frame, its size and opacity.

#include "model/edit_changes.h"
#include "model/string_table.h"
#include "render/scene/picture_file.h"
#include "ui/inspector/choice_tile.h"
#include "ui/inspector/inspector_symbols.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace velmo::ui {

namespace {

// The values a picked logo starts with. The sliders fall back to the same two while there is no
// logo, so both places must keep using them.
constexpr double kNewSize = 0.08;
constexpr double kNewOpacity = 0.9;

// A logo field as a live slider binding: reads a new logo's value when there is none, and
// writes only while a logo is set.
Binding<double> logoValue(const EditBindings& bind, double LogoStyle::*field, double fallback) {
    // The closures outlive this call, so they hold the model's address and a copy of bind instead
    // of the reference parameter.
    EditorModel* model = &bind.model();
    return {[model, field, fallback] {
                const auto& logo = model->edit().style.logo;
                return logo ? (*logo).*field : fallback;
            },
            [bind, field](const double& v) {
                if (!bind.model().edit().style.logo) {
                    bind.model().apply();
                    return;
                }
                // The return above guarantees a logo here, which the dereference needs. This only
                // writes the value; the sliders get a separate commit callback.
                bind.write([&](Edit& e) { (*e.style.logo).*field = v; });
            }};
}

void pickLogo(InspectorContext& c, QWidget* over) {
    // The edit stores the path handed to this callback, not the place the user picked from. The
    // whole LogoStyle is replaced, so a new logo starts in the top right corner at the starting
    // size and opacity.
    c.keepImage(over, untranslated("Logos"), i18n("Logo"), [&c](const std::filesystem::path& copy) {
        c.bind.commit([&](Edit& e) {
            e.style.logo = LogoStyle{copy.string(), CamCorner::tr, kNewSize, kNewOpacity};
        });
    });
}

} // namespace

// Add and the other rows are shown on opposite answers of hasLogo, so setting or removing the logo
// is enough to switch between them. The click handlers keep a reference to c, so the context must
// outlive the widgets made here.
void buildLogo(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto hasLogo = [model] { return model->edit().style.logo.has_value(); };

    auto* add = column.button(i18n("Add Logo…"), {}, ButtonLook::bordered,
                              [hasLogo] { return !hasLogo(); });
    add->setIcon(inspectorIcon(InspectorSymbol::seal, Theme::text));
    QObject::connect(add, &QPushButton::clicked, add, [&c, add] { pickLogo(c, add); });

    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* preview = new QLabel(row);
    preview->setFixedSize(44, 28);
    preview->setAlignment(Qt::AlignCenter);
    preview->setAccessibleName(i18n("Logo"));
    auto* corners = new QWidget(row);
    corners->setFixedWidth(64);
    auto* grid = new QGridLayout(corners);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // Reading order of the 2 × 2 grid: index i goes to row i / 2 and column i % 2, so bl at index
    // 2 lands in row 1, column 0. Another order would put a corner's cell in the wrong place.
    const CamCorner order[] = {CamCorner::tl, CamCorner::tr, CamCorner::bl, CamCorner::br};
    std::vector<ChoiceTile*> cells;
    for (int i = 0; i < 4; ++i) {
        const CamCorner corner = order[i];
        // One cell of the 2 × 2 grid, filled in the accent colour when the logo sits there.
        auto* b = new ChoiceTile(
            i18n("Logo corner"),
            [model, corner] {
                const auto& logo = model->edit().style.logo;
                return logo && logo->corner == corner;
            },
            [](QPainter& p, const QRectF& r, bool chosen) {
                QPainterPath shape;
                shape.addRoundedRect(r, 3, 3);
                p.fillPath(shape, chosen ? Theme::accent() : Theme::raised2());
            },
            corners);
        // Looks the text up by the enumerator's number, so the table must list the corners in the
        // order of their values.
        b->setObjectName(
            qt(std::string(json::EnumTexts<CamCorner>::items[static_cast<int>(corner)].second)));
        b->setFixedHeight(12);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(b, &ChoiceTile::clicked, b, [&c, corner] {
            c.bind.commit([&](Edit& e) { setLogoCorner(e, corner); });
        });
        grid->addWidget(b, i / 2, i % 2);
        cells.push_back(b);
    }
    auto* remove = new QPushButton(i18n("Remove"), row);
    remove->setAccessibleName(i18n("Remove"));
    styleButton(remove, ButtonLook::link);
    // Clearing the optional makes hasLogo false, which hides this row and the sliders and brings
    // Add back.
    QObject::connect(remove, &QPushButton::clicked, remove,
                     [&c] { c.bind.commit([](Edit& e) { e.style.logo.reset(); }); });
    h->addWidget(preview);
    h->addWidget(corners);
    h->addStretch(1);
    h->addWidget(remove);
    // What the preview was last set up for. It is shared because the refresh and the callbacks of
    // reads still under way must see the same value.
    auto shownPath = std::make_shared<std::optional<std::string>>();
    auto alive = std::make_shared<bool>(true); // as long as this row's refresh exists
    column.add(
        row,
        [model, preview = QPointer<QLabel>(preview), cells, shownPath, alive] {
            for (ChoiceTile* b : cells)
                b->update();
            const auto& logo = model->edit().style.logo;
            std::optional<std::string> path;
            if (logo) path = logo->path;
            // A file deleted since shows as missing, as the preview and the export leave it out.
            std::error_code gone;
            // The error_code overload doesn't throw; a path that can't be checked gives false and
            // so counts as missing.
            const bool missing = path && !std::filesystem::exists(*path, gone);
            // The added line break makes a missing file differ from the same path when present. If
            // /a.png vanishes, the value changes and the question mark is drawn; if it returns,
            // the value changes back and the picture is read again.
            const std::optional<std::string> shown =
                missing ? std::optional<std::string>(*path + '\n') : path;
            // Refreshes come far more often than logo changes; without this each one would read
            // the file again. With no logo from the start both sides are empty and nothing is
            // drawn.
            if (shown == *shownPath) return;
            *shownPath = shown;
            // Stands in until the picture arrives, and stays if the file is missing or can't be
            // read.
            preview->setPixmap(inspectorSymbol(InspectorSymbol::questionMark, 24, Theme::muted()));
            if (!path || missing) return;
            // Read and scaled on the pool: a slow disk or a large picture never holds the window.
            runOffMainThread(
                std::weak_ptr<bool>(alive),
                [file = *path]() -> std::optional<QImage> {
                    const auto picture = loadPictureFile(file);
                    if (!picture) return std::nullopt;
                    // Twice the label's size for sharp screens: the box is 88 × 56 pixels, so a
                    // square picture becomes 56 × 56.
                    return picture->scaled(QSize(44, 28) * 2, Qt::KeepAspectRatio,
                                           Qt::SmoothTransformation);
                },
                [preview, shownPath, wanted = *path](std::optional<QImage> fitted) {
                    // The label may be gone, or another logo chosen during the read: a late /a.png
                    // must not cover /b.png.
                    if (!preview || !fitted || *shownPath != wanted) return;
                    QPixmap pixmap = QPixmap::fromImage(*fitted);
                    // Two pixels a point, so 56 pixels take up 28 points and fit the label.
                    pixmap.setDevicePixelRatio(2);
                    preview->setPixmap(pixmap);
                });
        },
        hasLogo);
    const auto commit = [&c] { c.bind.commit(); };
    // The range must contain the starting size of 0.08, as the opacity range below contains 0.9.
    column.slider(i18n("Size"), logoValue(c.bind, &LogoStyle::size, kNewSize), 0.03, 0.2, commit,
                  ValueSlider::percent, hasLogo);
    column.slider(i18n("Opacity"), logoValue(c.bind, &LogoStyle::opacity, kNewOpacity), 0.2, 1.0,
                  commit, ValueSlider::percent, hasLogo);
}

} // namespace velmo::ui
