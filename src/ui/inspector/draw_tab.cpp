// The Draw tab: adding callouts and masks at the playhead, the editor of the selected callout
// and the editor of the selected mask.

#include "model/edit_changes.h"
#include "model/string_table.h"
#include "ui/inspector/choice_tile.h"
#include "ui/inspector/inspector_symbols.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/live_icon.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>
#include <algorithm>
#include <array>

namespace velmo::ui {

namespace {

// sizeLabel names the one size slider of the callout editor: the same Annotation::size is a text
// size, a line weight or a corner softness depending on the kind.
struct KindInfo {
    AnnotationKind kind;
    const char* name;
    const char* sizeLabel;
};
// infoOf indexes this table by the enum's numeric value, so the rows must stay in the enum's
// order. addPanel also lays out its buttons in this order.
constexpr std::array<KindInfo, 6> kKinds = {
    {{AnnotationKind::text, textKey("Text"), textKey("Text size")},
     {AnnotationKind::arrow, textKey("Arrow"), textKey("Weight")},
     {AnnotationKind::box, textKey("Box"), textKey("Weight")},
     {AnnotationKind::circle, textKey("Circle"), textKey("Weight")},
     {AnnotationKind::highlight, textKey("Highlight"), textKey("Corner softness")},
     {AnnotationKind::image, textKey("Image"), textKey("Weight")}}};

struct TintInfo {
    AnnotationTint tint;
    const char* name;
    QColor colour;
};
// The list is built on the first call and then shared. The names are text keys, translated when
// calloutEditor makes the swatches.
const std::array<TintInfo, 6>& tints() {
    static const std::array<TintInfo, 6> list = {
        {{AnnotationTint::red, textKey("Red"), {255, 59, 48}},
         {AnnotationTint::yellow, textKey("Yellow"), {255, 204, 0}},
         {AnnotationTint::blue, textKey("Blue"), {10, 132, 255}},
         {AnnotationTint::green, textKey("Green"), {52, 199, 89}},
         {AnnotationTint::white, textKey("White"), {255, 255, 255}},
         {AnnotationTint::black, textKey("Black"), {28, 28, 30}}}};
    return list;
}

// at() throws std::out_of_range for a kind beyond the table, so a new kind needs its row at the
// matching position before a callout of that kind can be edited.
const KindInfo& infoOf(AnnotationKind kind) {
    return kKinds.at(static_cast<std::size_t>(kind));
}

// This and masksOf are named functions so that they can be passed as the plain function pointers
// that EditBindings::element takes for its list path.
std::vector<Annotation>& annotationsOf(Edit& e) {
    return e.annotations;
}
std::vector<Mask>& masksOf(Edit& e) {
    return e.masks;
}

// A tall bordered button: a symbol over the kind's name.
QToolButton* kindButton(const QString& name, const QIcon& icon, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(name);
    b->setAccessibleName(name);
    b->setIcon(icon);
    b->setIconSize(QSize(17, 17));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFont(pixelFont(b->font(), 11));
    // The tiny minimum width replaces the one the caption would ask for, so the three columns can
    // shrink with the panel.
    b->setMinimumSize(10, 50);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The shapes are given as fractions of the side s, so they keep their proportions at any size. The
// local draw helper turns a painter-and-side function into a live icon, and copies that function
// into the callback so nothing refers to this call's stack.
QIcon kindIcon(AnnotationKind kind) {
    const auto draw = [](std::function<void(QPainter&, double)> f) {
        return liveIcon(17, Theme::text, [f](const QColor& ink, int size, double ratio) {
            return drawnSymbol(size, ink, 1.5, ratio,
                               [&](QPainter& p, double s, const QPen&) { f(p, s); });
        });
    };
    switch (kind) {
    case AnnotationKind::text:
        return draw([](QPainter& p, double s) {
            // As outlines, fitted to the square: text drawn at a picture's fractional scale
            // comes out wider than measured, and two letters are wider than they are tall.
            QFont f = p.font();
            // A working size only: the scale below is computed from the measured outline, so this
            // number cancels out.
            f.setPixelSize(100);
            QPainterPath letters;
            letters.addText(0, 0, f, QStringLiteral("Aa"));
            const QRectF ink = letters.boundingRect();
            // The tighter limit wins, so the letters fit both ways without distortion. With s = 17
            // the limits are 13.6 wide and 10.2 tall; an outline of 120 by 75 gives 0.113 and
            // 0.136, and 0.113 is used.
            const double scale = std::min(s * 0.8 / ink.width(), s * 0.6 / ink.height());
            // Painter transforms reach the points in reverse order: the ink's centre moves to the
            // origin, is scaled there, then lands in the middle of the square. Reordering these
            // calls would shift the letters off centre.
            p.translate(s / 2, s / 2);
            p.scale(scale, scale);
            p.translate(-ink.center());
            p.fillPath(letters, p.pen().color());
        });
    case AnnotationKind::arrow:
        return draw([](QPainter& p, double s) {
            // The shaft runs from the lower right to the tip at (0.2, 0.2); the two head strokes
            // start from that same point.
            p.drawLine(QPointF(s * 0.8, s * 0.8), QPointF(s * 0.2, s * 0.2));
            p.drawLine(QPointF(s * 0.2, s * 0.2), QPointF(s * 0.55, s * 0.2));
            p.drawLine(QPointF(s * 0.2, s * 0.2), QPointF(s * 0.2, s * 0.55));
        });
    case AnnotationKind::box:
        return draw([](QPainter& p, double s) {
            p.drawRoundedRect(QRectF(s * 0.12, s * 0.25, s * 0.76, s * 0.5), 1.5, 1.5);
        });
    case AnnotationKind::circle:
        return draw([](QPainter& p, double s) {
            p.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.7, s * 0.7));
        });
    case AnnotationKind::highlight:
        return draw([](QPainter& p, double s) {
            p.fillRect(QRectF(s * 0.1, s * 0.55, s * 0.8, s * 0.25), p.pen().color());
            p.drawLine(QPointF(s * 0.35, s * 0.5), QPointF(s * 0.75, s * 0.1));
        });
    case AnnotationKind::image:
        return inspectorIcon(InspectorSymbol::photo, Theme::text);
    }
    // Reached when kind matches no case above; the caller gets a null icon.
    return {};
}

// An eye with a stroke across it: a flat ellipse, a small circle of radius 0.1 s at its centre and
// a diagonal line, all in the ink the icon is given.
QIcon maskIcon() {
    return liveIcon(17, Theme::text, [](const QColor& ink, int size, double ratio) {
        return drawnSymbol(size, ink, 1.5, ratio, [](QPainter& p, double s, const QPen&) {
            p.drawEllipse(QRectF(s * 0.15, s * 0.32, s * 0.7, s * 0.36));
            p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.1, s * 0.1);
            p.drawLine(QPointF(s * 0.15, s * 0.85), QPointF(s * 0.85, s * 0.15));
        });
    });
}

} // namespace

// Asks for a picture, keeps a copy in "Images" and adds an image callout showing it: the add and
// the picture are two undo steps. The copy stays whatever happens next.
void pickOverlay(InspectorContext& c, QWidget* over) {
    c.keepImage(over, untranslated("Images"), i18n("Image"),
                [&c](const std::filesystem::path& copy) {
                    EditorModel& model = c.model();
                    // Must come before add(), which is told just the lane and the time and not
                    // which kind to create.
                    model.setNextAnnotationKind(AnnotationKind::image);
                    model.add(TimelineLane::annotation, model.time());
                    // The picture goes to whichever callout is selected after add(), so this
                    // counts on the new one being selected. With no selection the path is not
                    // stored.
                    if (auto i = model.selectedAnnotationIndex()) {
                        // The id is copied out first, so the change finds its callout by identity
                        // and not by a position in the list.
                        const Uuid id = model.edit().annotations[*i].id;
                        model.commit([&](Edit& e) {
                            // An absolute path keeps the picture reachable whatever the working
                            // directory is later.
                            for (Annotation& a : e.annotations)
                                if (a.id == id) a.path = std::filesystem::absolute(copy).string();
                        });
                    }
                });
}

namespace {

// The panel for when nothing is selected: one button per kind, then the mask button, each adding
// its item at the playhead time read when it is clicked.
RowColumn* addPanel(InspectorContext& c) {
    EditorModel* model = &c.model();
    auto* column = new RowColumn(10);
    column->add(new SectionLabel(i18n("Add at the playhead")));
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(8);
    int cell = 0;
    for (const KindInfo& k : kKinds) {
        auto* b = kindButton(i18n(k.name), kindIcon(k.kind), grid);
        const AnnotationKind kind = k.kind;
        // An image callout needs a file first, so its button goes through pickOverlay; the other
        // kinds are added straight away.
        if (kind == AnnotationKind::image)
            QObject::connect(b, &QToolButton::clicked, b, [&c, b] { pickOverlay(c, b); });
        else
            QObject::connect(b, &QToolButton::clicked, b, [model, kind] {
                model->setNextAnnotationKind(kind);
                model->add(TimelineLane::annotation, model->time());
            });
        // Fills three columns row by row: cell 4, Highlight, goes to row 1, column 1. The six
        // kinds fill two rows, which leaves cell 6, row 2, column 0, for the mask.
        g->addWidget(b, cell / 3, cell % 3);
        ++cell;
    }
    auto* mask = kindButton(i18n("Mask"), maskIcon(), grid);
    QObject::connect(mask, &QToolButton::clicked, mask,
                     [model] { model->add(TimelineLane::mask, model->time()); });
    g->addWidget(mask, cell / 3, cell % 3);
    // Equal stretch gives the columns equal shares of the spare width, including in the last row,
    // where Mask stands alone.
    for (int i = 0; i < 3; ++i)
        g->setColumnStretch(i, 1);
    column->add(grid);
    column->note(i18n("Callouts stay on the thing they point at, through zooms and every "
                      "aspect ratio. Shortcuts: A arrow, T text, M mask."));
    // The condition holds as soon as the edit has a callout or a mask, since before that there is
    // nothing to select.
    column->note(i18n("Select one on the Draw or Mask lane to edit it."), [model] {
        return !model->edit().annotations.empty() || !model->edit().masks.empty();
    });
    return column;
}

// Builds the editor for the selected callout. built refers into the model's edit, which later
// writes replace, so the callbacks keep its id or a copy and never the reference itself.
RowColumn* calloutEditor(InspectorContext& c, const Annotation& built) {
    EditorModel* model = &c.model();
    // Needs a selected callout: the optional is dereferenced unchecked. buildDrawTab calls this
    // for a "callout:" key, which drawKey gives only with such a selection. The element bindings
    // use the index just once, to learn the item's id.
    const std::size_t index = *model->selectedAnnotationIndex();
    const Uuid id = built.id;
    const KindInfo& info = infoOf(built.kind);
    auto* column = new RowColumn(10);
    const auto commit = [&c] { c.bind.commit(); };
    // Searches again on each call because the list may have been re-sorted or replaced. Use the
    // pointer at once and don't store it: the next write can invalidate it. Null means the callout
    // is gone.
    const auto current = [model, id]() -> const Annotation* {
        for (const Annotation& a : model->edit().annotations)
            if (a.id == id) return &a;
        return nullptr;
    };
    addDeleteHeader(
        *column, *model, [info] { return i18n(info.name); }, kindIcon(built.kind));
    // The copy in built stands in when the callout is gone, so the line keeps showing the times it
    // had when the editor was built.
    addText(*column, [current, built] {
        const Annotation* a = current();
        const Annotation& shown = a ? *a : built;
        return i18n("%1 · drag it on the preview to place it")
            .arg(timeRange(shown.start, shown.end));
    });
    const bool text = built.kind == AnnotationKind::text;
    // For a text callout this field is its content; for an arrow it is an optional label. Both
    // edit Annotation::text, and the other kinds get no field.
    if (text || built.kind == AnnotationKind::arrow) {
        column->add(new SectionLabel(text ? i18n("Text") : i18n("Label (optional)")));
        const QString placeholder = text ? i18n("Text") : i18n("Label");
        // A gone callout reads an empty text.
        Binding<std::string> field{[current] {
                                       // Just the setter comes from the element binding. Its
                                       // getter would fall back to the text the callout had when
                                       // the editor was built, so an own getter is used here.
                                       const Annotation* a = current();
                                       return a ? a->text : std::string();
                                   },
                                   c.bind
                                       .element<Annotation, std::string>(
                                           &annotationsOf, index,
                                           [](Annotation& a) -> std::string& { return a.text; },
                                           false)
                                       .set};
        column->textBox(placeholder, field, commit);
    }
    column->add(new SectionLabel(i18n("Colour")));
    auto* swatches = new QWidget;
    swatches->setAccessibleName(i18n("Colour"));
    auto* h = new QHBoxLayout(swatches);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    std::vector<ChoiceTile*> dots;
    for (const TintInfo& t : tints()) {
        const AnnotationTint tint = t.tint;
        // A filled circle in the tint's colour, ringed in the accent colour when it is the
        // callout's.
        auto* dot = new ChoiceTile(
            i18n(t.name),
            [current, tint] {
                const Annotation* a = current();
                return a && a->tint == tint;
            },
            [colour = t.colour](QPainter& p, const QRectF&, bool chosen) {
                const QRectF r(1, 1, 22, 22);
                p.setPen(Qt::NoPen);
                p.setBrush(colour);
                p.drawEllipse(r);
                const double w = chosen ? 3 : 1;
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(chosen ? Theme::accent() : Theme::line2(), w));
                // A pen is centred on its outline, so the rectangle is inset by half the width to
                // keep the ring inside the dot. At width 3 the 22-pixel circle shrinks to 19, and
                // the stroke reaches back out to 22.
                p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
            },
            swatches);
        dot->setToolTip(dot->accessibleName());
        dot->setFixedSize(24, 24);
        QObject::connect(dot, &ChoiceTile::clicked, dot, [model, id, tint] {
            // Each click is one undo step. If the callout is gone the loop changes nothing, and a
            // commit without a change records no step.
            model->commit([&](Edit& e) {
                for (Annotation& a : e.annotations)
                    if (a.id == id) a.tint = tint;
            });
        });
        h->addWidget(dot);
        dots.push_back(dot);
    }
    h->addStretch(1);
    // No state is pushed to the dots; a repaint is enough, because each has its own predicate that
    // reads the callout's current tint.
    column->add(swatches, [dots] {
        for (ChoiceTile* d : dots)
            d->update();
    });
    if (text) {
        column->add(new SectionLabel(i18n("Entrance")));
        column
            ->segmented<TextMotion>({{TextMotion::fade, i18n("Fade")},
                                     {TextMotion::rise, i18n("Rise")},
                                     {TextMotion::pop, i18n("Pop")},
                                     {TextMotion::slide, i18n("Slide")},
                                     {TextMotion::type, i18n("Type")}},
                                    {[current] {
                                         // motion is optional: an unset one shows as Fade, and
                                         // reading it stores nothing. A value is stored when the
                                         // user picks one.
                                         const Annotation* a = current();
                                         return a ? a->motion.value_or(TextMotion::fade)
                                                  : TextMotion::fade;
                                     },
                                     [model, id](const TextMotion& motion) {
                                         model->commit([&](Edit& e) {
                                             for (Annotation& a : e.annotations)
                                                 if (a.id == id) a.motion = motion;
                                         });
                                     }})
            ->setAccessibleName(i18n("Entrance"));
    }
    // The false makes the binding live, so dragging changes the preview without undo steps, and
    // commit records the whole drag as one.
    column->slider(
        i18n(info.sizeLabel),
        c.bind.element<Annotation, double>(
            &annotationsOf, index, [](Annotation& a) -> double& { return a.size; }, false),
        0.5, 2.5, commit, formatted("%.1f×"));
    return column;
}

// One number of the mask's rectangle as a live value; every write keeps the box in the frame.
using Edge = double& (*)(Rect&);
// The sliders each edit one number, but the limits concern the whole rectangle, so a write reads
// the current rectangle, changes one number and clamps the result as a unit. The other three
// numbers can change with it.
Binding<double> maskEdge(InspectorContext& c, std::size_t index, Edge edge) {
    auto rect = c.bind.element<Mask, Rect>(
        &masksOf, index, [](Mask& m) -> Rect& { return m.rect; }, false);
    return {[rect, edge] {
                Rect r = rect.get();
                // edge gives a reference into the local copy. The lambda's deduced return type is
                // a plain double, so the value is copied out before r goes away; a reference
                // return type here would dangle.
                return edge(r);
            },
            [rect, edge](const double& v) {
                Rect r = rect.get();
                edge(r) = v;
                rect.set(clampedRect(r));
            }};
}

// Works like calloutEditor: the callbacks find the mask by id on each use, and built is read
// directly only during this call.
RowColumn* maskEditor(InspectorContext& c, const Mask& built) {
    EditorModel* model = &c.model();
    // Needs a selected mask, which a "mask:" key from drawKey guarantees when buildDrawTab calls
    // this.
    const std::size_t index = *model->selectedMaskIndex();
    const Uuid id = built.id;
    auto* column = new RowColumn(10);
    const auto commit = [&c] { c.bind.commit(); };
    const auto current = [model, id]() -> const Mask* {
        for (const Mask& m : model->edit().masks)
            if (m.id == id) return &m;
        return nullptr;
    };
    addItemHeader(*column, *model, [current, built] {
        const Mask* m = current();
        return timeRange(m ? m->start : built.start, m ? m->end : built.end);
    });
    column->add(new SectionLabel(i18n("Style")));
    // The true makes each pick its own undo step. It writes just the kind, so a stored strength is
    // kept when the style changes.
    column
        ->segmented<MaskKind>(
            {{MaskKind::blur, i18n("Blur")},
             {MaskKind::pixelate, i18n("Pixelate")},
             {MaskKind::solid, i18n("Solid")},
             {MaskKind::highlight, i18n("Highlight")}},
            c.bind.element<Mask, MaskKind>(
                &masksOf, index, [](Mask& m) -> MaskKind& { return m.kind; }, true))
        ->setAccessibleName(i18n("Style"));
    // The amount reads 0.5 while none is stored; moving it stores one.
    Binding<double> amount{[current] {
                               // strength is optional, and an element binding needs a reference to
                               // a plain double, which an empty optional can't give. Hence the
                               // hand-written getter and setter.
                               const Mask* m = current();
                               return m ? m->strength.value_or(0.5) : 0.5;
                           },
                           [&c, id](const double& v) {
                               EditorModel& m = c.model();
                               bool found = false;
                               for (const Mask& x : m.edit().masks)
                                   found = found || x.id == id;
                               // write() sets the edit and refreshes the preview even when nothing
                               // changed, so a mask that is gone is caught before it.
                               if (!found) return;
                               c.bind.write([&](Edit& e) {
                                   for (Mask& x : e.masks)
                                       if (x.id == id) x.strength = v;
                               });
                           }};
    // Makes a row condition that reads the mask's kind on each call and is false once the mask is
    // gone. The kinds are copied into a vector because an initializer_list doesn't own its
    // elements, which end with the calling statement.
    const auto kindIs = [current](std::initializer_list<MaskKind> kinds) {
        return [current, list = std::vector<MaskKind>(kinds)] {
            const Mask* m = current();
            return m && std::find(list.begin(), list.end(), m->kind) != list.end();
        };
    };
    // This slider and the next share the amount binding, and their conditions never hold together:
    // blur and pixelate use this one, highlight the other, solid neither.
    column->slider(i18n("Strength"), amount, 0, 1, commit, ValueSlider::percent,
                   kindIs({MaskKind::blur, MaskKind::pixelate}));
    column->slider(i18n("Darken the rest"), amount, 0.1, 0.9, commit, ValueSlider::percent,
                   kindIs({MaskKind::highlight}));
    column->add(new SectionLabel(i18n("Position")));
    column->note(i18n("Drag the box on the preview, or adjust it here."));
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(14);
    g->setVerticalSpacing(8);
    // The order matters: the loop below treats entries 2 and 3 as sizes, and places Left and Top
    // in the first row, Width and Height in the second.
    const std::array<std::pair<const char*, Edge>, 4> edges = {
        {{textKey("Left"), [](Rect& r) -> double& { return r.origin.x; }},
         {textKey("Top"), [](Rect& r) -> double& { return r.origin.y; }},
         {textKey("Width"), [](Rect& r) -> double& { return r.size.width; }},
         {textKey("Height"), [](Rect& r) -> double& { return r.size.height; }}}};
    std::vector<ValueSlider*> sliders;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // A position may go down to 0, but a size stops at 0.02, so the sliders can't reduce the
        // box to nothing.
        const bool size = i >= 2;
        auto* s = new ValueSlider(i18n(edges[i].first), maskEdge(c, index, edges[i].second),
                                  size ? 0.02 : 0, 1, commit, ValueSlider::percent, grid);
        g->addWidget(s, static_cast<int>(i / 2), static_cast<int>(i % 2));
        sliders.push_back(s);
    }
    // All four are refreshed together, because clamping after one slider's change can alter the
    // others' numbers.
    column->add(grid, [sliders] {
        for (ValueSlider* s : sliders)
            s->refresh();
    });
    return column;
}

// The key tells buildDrawTab's builder which panel to make. It holds the item's id and not its
// index, so re-sorting the list leaves it unchanged. A callout is checked before a mask, and an
// empty key stands for no selection.
std::string drawKey(const EditorModel& model) {
    const Edit& e = model.edit();
    if (auto i = model.selectedAnnotationIndex()) return "callout:" + e.annotations[*i].id.string();
    if (auto i = model.selectedMaskIndex()) return "mask:" + e.masks[*i].id.string();
    return {};
}

} // namespace

// One host fills the tab and swaps between the add panel and the two editors, according to the
// key. Its callbacks keep c by reference, so the context must outlive the host.
void buildDrawTab(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    auto* host = new ItemHost([model] { return drawKey(*model); },
                              [&c, model](const std::string& key) -> RowColumn* {
                                  const Edit& e = model->edit();
                                  // Only the prefix of the key is used; the item itself comes from
                                  // the current selection. The key must therefore match the
                                  // selection at this moment, or the unchecked dereferences below
                                  // would fail.
                                  if (key.starts_with("callout:"))
                                      return calloutEditor(
                                          c, e.annotations[*model->selectedAnnotationIndex()]);
                                  if (key.starts_with("mask:"))
                                      return maskEditor(c, e.masks[*model->selectedMaskIndex()]);
                                  return addPanel(c);
                              });
    // Refreshing the column reaches the host through this callback, which is how a changed
    // selection gets to the tab.
    column.add(host, [host] { host->refresh(); });
}

} // namespace velmo::ui
