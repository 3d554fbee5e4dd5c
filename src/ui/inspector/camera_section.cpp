// The Media tab's camera: the selected camera scene's layout, and the bubble's style.

#include "model/string_table.h"
#include "render/layers/camera_bubble.h"
#include "ui/inspector/choice_tile.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/media_sections.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

namespace velmo::ui {

namespace {

// Built on the first call and kept, with the labels translated then. The scene editor and the
// general layout row share it, so both offer the same options in the same order.
const std::vector<std::pair<CamLayout, QString>>& layoutChoices() {
    static const std::vector<std::pair<CamLayout, QString>> list = {
        {CamLayout::bubble, i18n("Bubble")},
        {CamLayout::fullscreen, i18n("Full")},
        {CamLayout::split, i18n("Split")},
        {CamLayout::floating, i18n("Float")},
        {CamLayout::hidden, i18n("Off")}};
    return list;
}

std::vector<CamScene>& scenesOf(Edit& e) {
    return e.scenes;
}

// The 2 × 2 grid on a raised rounded plate.
class CornerGrid final : public QWidget {
public:
    // The tiles are children of the grid, so Qt deletes them with it; tiles_ holds plain pointers
    // for refresh(). The tile callbacks keep a pointer to the model, which has to outlive the
    // grid.
    explicit CornerGrid(EditorModel& model) {
        setAccessibleName(i18n("Corner"));
        setFixedWidth(130);
        auto* g = new QGridLayout(this);
        g->setContentsMargins(6, 6, 6, 6);
        g->setSpacing(6);
        // The order matters: the loop places entry i at row i / 2, column i % 2, so entry 2,
        // bottom left, lands in row 1, column 0.
        const std::pair<CamCorner, const char*> corners[] = {
            {CamCorner::tl, textKey("Top left")},
            {CamCorner::tr, textKey("Top right")},
            {CamCorner::bl, textKey("Bottom left")},
            {CamCorner::br, textKey("Bottom right")}};
        EditorModel* m = &model;
        for (int i = 0; i < 4; ++i) {
            const CamCorner corner = corners[i].first;
            // Filled in the accent colour while the bubble sits in this corner.
            auto* tile = new ChoiceTile(
                i18n(corners[i].second),
                [m, corner] {
                    const CamStyle& cam = m->edit().style.cam;
                    // While spot holds a value no tile is filled, although corner still keeps the
                    // last one picked.
                    return cam.corner == corner && !cam.spot;
                },
                [](QPainter& p, const QRectF& r, bool chosen) {
                    QPainterPath shape;
                    // Half a pixel inwards, so that the one-pixel outline falls inside the tile
                    // instead of being cut at its edge.
                    shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
                    if (chosen) {
                        p.fillPath(shape, Theme::accent());
                    } else {
                        p.setPen(QPen(Theme::line2(), 1));
                        p.drawPath(shape);
                    }
                },
                this);
            tile->setToolTip(tile->accessibleName());
            tile->setFixedHeight(34);
            tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // Also brings a dragged bubble back into the corner.
            QObject::connect(tile, &ChoiceTile::clicked, tile, [m, corner] {
                // Both fields change in one commit. Setting the corner alone would leave spot in
                // place, and the tile would not show as chosen.
                m->commit([&](Edit& e) {
                    e.style.cam.corner = corner;
                    e.style.cam.spot.reset();
                });
            });
            g->addWidget(tile, i / 2, i % 2);
            tiles_.push_back(tile);
        }
    }
    // Repainting is enough: each tile asks the model for the chosen corner as it paints, so no
    // choice is stored here that could go stale.
    void refresh() {
        for (ChoiceTile* t : tiles_)
            t->update();
    }
    const std::vector<ChoiceTile*>& tiles() const { return tiles_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 10, 10);
        p.fillPath(plate, Theme::raised());
    }

private:
    std::vector<ChoiceTile*> tiles_;
};

RowColumn* sceneEditor(InspectorContext& c, const CamScene& built) {
    EditorModel* model = &c.model();
    // Needs a selected scene, since the optional is read unchecked. The layout binding below goes
    // by this index, the header by the scene's id.
    const std::size_t index = *model->selectedSceneIndex();
    const Uuid id = built.id;
    auto* column = new RowColumn(10);
    // The scene is looked up by id on each call, so the time range follows edits to its start and
    // end. Once the scene is gone from the edit, the range of the built copy stands in.
    addItemHeader(*column, *model, [model, id, built] {
        for (const CamScene& s : model->edit().scenes)
            if (s.id == id) return i18n("Scene %1").arg(timeRange(s.start, s.end));
        return i18n("Scene %1").arg(timeRange(built.start, built.end));
    });
    column
        ->segmented<CamLayout>(
            layoutChoices(),
            c.bind.element<CamScene, CamLayout>(
                &scenesOf, index, [](CamScene& s) -> CamLayout& { return s.layout; }, true))
        ->setAccessibleName(i18n("Scene layout"));
    column->note(i18n("Eases in and out over 0.3 s. Outside scenes, the layout below "
                      "applies."));
    auto* line = divider(nullptr);
    line->setContentsMargins(0, 6, 0, 6);
    column->add(line);
    return column;
}

// Binds one CamStyle field, given by member pointer. Every write is a commit of its own, which
// suits switches and segmented choices; the size slider uses a live binding with a separate commit
// instead.
template <class T> Binding<T> cam(const EditBindings& bind, T CamStyle::*field) {
    EditorModel* model = &bind.model();
    return {
        [model, field] { return model->edit().style.cam.*field; },
        [model, field](const T& v) { model->commit([&](Edit& e) { e.style.cam.*field = v; }); }};
}

} // namespace

// The rows for a take with a camera and for one without are both built; the conditions camera and
// none, which are opposites, decide which of them show.
void buildCamera(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto camera = [model] { return model->project().recording.hasCamera; };
    const auto none = [camera] { return !camera(); };

    // Both texts sit in a column of their own, so the single condition none covers them.
    auto* empty = new RowColumn(6);
    empty->setContentsMargins(0, 8, 0, 0);
    addText(
        *empty, [] { return i18n("No camera in this take."); }, 13, false);
    addText(
        *empty,
        [] {
            return i18n("Turn on Camera before recording to add a bubble you can "
                        "restyle afterwards.");
        },
        12);
    column.add(empty, {}, none);

    // A take without a camera shows no scene either.
    addSelectedItem<CamScene>(column, *model, &EditorModel::selectedSceneIndex, &Edit::scenes,
                              [&c, camera](const CamScene& scene) -> RowColumn* {
                                  return camera() ? sceneEditor(c, scene) : nullptr;
                              });

    const auto commit = [&c] { c.bind.commit(); };
    column.toggle(i18n("Show camera"), cam(c.bind, &CamStyle::show), camera);
    column.add(new SectionLabel(i18n("Layout")), {}, camera);
    column.segmented<CamLayout>(layoutChoices(), cam(c.bind, &CamStyle::layout), camera)
        ->setAccessibleName(i18n("Layout"));
    // Without a person cut-out the switches keep their stored values but cannot change them.
    const bool cutOut = PersonMasks::possible();
    column.toggle(i18n("Remove background"), cam(c.bind, &CamStyle::removeBackground), camera)
        ->setEnabled(cutOut);
    column.toggle(i18n("Blur background"), cam(c.bind, &CamStyle::blurBackground), camera)
        ->setEnabled(cutOut);
    column.note(cutOut ? i18n("Processed locally. Edges can vary with lighting; preview "
                              "before export.")
                       : i18n("Background removal isn't available on this computer."),
                camera);
    column.add(new SectionLabel(i18n("Shape")), {}, camera);
    column
        .segmented<CamShape>({{CamShape::circle, i18n("Circle")},
                              {CamShape::rounded, i18n("Rounded")},
                              {CamShape::square, i18n("Square")}},
                             cam(c.bind, &CamStyle::shape), camera)
        ->setAccessibleName(i18n("Shape"));
    // The size is stored as a fraction, from 0.1 to 0.4, and shown as a percentage.
    column.slider(i18n("Size"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.cam.size; }), 0.1,
                  0.4, commit, ValueSlider::percent, camera);
    column.add(new SectionLabel(i18n("Corner")), {}, camera);
    // The tiles read the model only when they paint, so their repaint has to be passed as the
    // row's refresh callback.
    auto* grid = new CornerGrid(*model);
    column.add(
        grid, [grid] { grid->refresh(); }, camera);
    column.toggle(i18n("Mirror"), cam(c.bind, &CamStyle::mirror), camera);
    column.toggle(i18n("Step aside when the action is underneath"), cam(c.bind, &CamStyle::dodge),
                  camera);
}

} // namespace velmo::ui
