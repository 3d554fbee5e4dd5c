// Every item editor of the inspector in every shipped language, at the narrowest and the widest
// width the editor window gives the inspector: nothing sticks out of the panel, and every title,
// read-out, hint and button text shows whole.

#include "inspector_fixture.h"
#include "ui/kit/string_tables.h"
#include "ui/library/settings_choices.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>

namespace velmo::test {
namespace {

// Opens one take holding items of many kinds, selects them one after the other in each interface
// language that has a string table and at two panel widths, and measures the widgets shown. The
// list of lane items joins the two halves: building the take records each item's lane and id, and
// the test selects by these and names the item in its failures. The order within a round matters:
// the language is installed first, the panel is shown next, and only after the selection and the
// layout have settled are sizes read.
struct LaneItem {
    std::string name;
    TimelineLane lane;
    Uuid id;
};

class InspectorFitTest : public InspectorTest {
protected:
    // The installed table would outlast the test, so the empty one, which the test also uses for
    // English, is put back once the base fixture is done.
    void TearDown() override {
        InspectorTest::TearDown();
        installStringTable({});
    }

    // A take with one item of every kind that has an editor, and the items to select.
    std::vector<LaneItem> openTakeWithEveryItem() {
        Recording r = recording();
        r.hasCamera = true;
        Edit e;
        std::vector<LaneItem> items;
        // The item is stored first and filled in through back(), so the id recorded below is that
        // of the item in the edit.
        e.zooms.push_back(Zoom{});
        e.zooms.back().start = 1, e.zooms.back().end = 3, e.zooms.back().scale = 2;
        items.push_back({"zoom", TimelineLane::zoom, e.zooms.back().id});
        e.speeds.push_back(Speed{});
        e.speeds.back().start = 4, e.speeds.back().end = 6, e.speeds.back().rate = 2;
        items.push_back({"speed", TimelineLane::speed, e.speeds.back().id});
        e.freezes.push_back(Freeze{});
        e.freezes.back().at = 7;
        items.push_back({"freeze", TimelineLane::freeze, e.freezes.back().id});
        for (MaskKind kind : {MaskKind::blur, MaskKind::solid, MaskKind::highlight}) {
            Mask m;
            // Starts lie at least 2 s apart and each mask lasts 1.5 s, so no two overlap: kind
            // value 1 runs from 2 to 3.5.
            m.start = 2.0 * static_cast<int>(kind), m.end = m.start + 1.5;
            m.rect = Rect{{0.35, 0.42}, {0.3, 0.14}};
            m.kind = kind;
            e.masks.push_back(m);
            items.push_back(
                {"mask " + std::to_string(static_cast<int>(kind)), TimelineLane::mask, m.id});
        }
        for (AnnotationKind kind : {AnnotationKind::text, AnnotationKind::arrow,
                                    AnnotationKind::highlight, AnnotationKind::image}) {
            Annotation a;
            // The same spacing idea with 3 s steps: kind value 1 runs from 3 to 5.5, half a second
            // before the next possible start.
            a.start = 3.0 * static_cast<int>(kind), a.end = a.start + 2.5;
            a.kind = kind;
            a.to = {0.4, 0.4};
            e.annotations.push_back(a);
            // The number in the name is the kind's enum value; the test picks its screenshots by
            // such names, so the two must agree.
            items.push_back({"callout " + std::to_string(static_cast<int>(kind)),
                             TimelineLane::annotation, a.id});
        }
        e.screens.push_back(TextScreen{});
        e.screens.back().start = 10, e.screens.back().end = 12;
        e.screens.back().title = "Part two";
        items.push_back({"text screen", TimelineLane::screen, e.screens.back().id});
        e.scenes.push_back(CamScene{});
        e.scenes.back().start = 12, e.scenes.back().end = 14;
        items.push_back({"camera scene", TimelineLane::scene, e.scenes.back().id});
        e.sounds.push_back(SoundClip{});
        e.sounds.back().file = "ding.wav", e.sounds.back().title = "Ding";
        e.sounds.back().start = 14, e.sounds.back().end = 15;
        items.push_back({"sound", TimelineLane::sound, e.sounds.back().id});
        e.sections.push_back(StyleSection{});
        e.sections.back().start = 16, e.sections.back().end = 18;
        items.push_back({"style section", TimelineLane::section, e.sections.back().id});
        // The edit is moved away here, so all ids have to be collected before this line.
        model = open(makeProject(dir / "take", r, std::move(e)));
        return items;
    }

    void settle() {
        // Handling one layout request can post another, for example when a wrapping text takes a
        // new height. The count is a fixed number of passes, not a wait until nothing is pending.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // What of the shown panel is cut: a widget reaching past the panel (past the scroll area's
    // view for its content), a button or a one-line text narrower than its text, a wrapping text
    // lower than its lines.
    std::vector<std::string> misfits() {
        std::vector<std::string> out;
        auto* scroll = panel->findChild<QScrollArea*>();
        QWidget* view = scroll->viewport();
        // Every box is mapped to the panel's coordinates, so widgets at any depth can be compared
        // directly.
        const QRect viewBox(view->mapTo(panel, QPoint(0, 0)), view->size());
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            // Editors that are hidden at the moment are left out, as their sizes needn't be up to
            // date.
            if (!w->isVisibleTo(panel) || qobject_cast<QScrollBar*>(w)) continue;
            QString text;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            const std::string what = std::string(w->metaObject()->className()) + " \"" +
                                     (text.isEmpty() ? w->accessibleName() : text).toStdString() +
                                     "\"";
            const QRect box(w->mapTo(panel, QPoint(0, 0)), w->size());
            const QRect room = view->isAncestorOf(w) ? viewBox : panel->rect();
            // Only the sides are checked, since content taller than the view can be scrolled to.
            // QRect's right edge is inclusive: in a view 330 wide starting at 0, a widget at 10
            // may be 320 wide (right edge 329), but 321 sticks out.
            if (box.left() < room.left() || box.right() > room.right())
                out.push_back(what + " reaches " + std::to_string(box.left()) + "…" +
                              std::to_string(box.right()) + " out of " +
                              std::to_string(room.left()) + "…" + std::to_string(room.right()));
            if (text.isEmpty()) continue;
            const auto* label = qobject_cast<QLabel*>(w);
            if (label && label->wordWrap()) {
                // A wrapping label may be narrower than its text, so its height decides: if its
                // width calls for two lines of 16 and it is 16 high, a line is lost.
                if (label->height() < label->heightForWidth(label->width()))
                    out.push_back(what + " has lost lines");
            } else if (w->width() < w->sizeHint().width()) {
                // A text that can't wrap needs the whole width of its size hint, so a button 90
                // wide with a hint of 104 is reported.
                out.push_back(what + " is " + std::to_string(w->width()) + " wide, needs " +
                              std::to_string(w->sizeHint().width()));
            }
        }
        return out;
    }
};

TEST_F(InspectorFitTest, EveryItemEditorFitsInEveryShippedLanguage) {
    const std::vector<LaneItem> items = openTakeWithEveryItem();
    std::vector<std::string> codes;
    for (const auto& row : ui::interfaceLanguages())
        if (ui::hasStringTable(row.code)) codes.push_back(row.code);
    // Keeps the test from passing on a single language when the translated tables can't be found.
    ASSERT_GT(codes.size(), 1u) << "no string table was found";
    for (const std::string& code : codes) {
        // Loading is dereferenced directly because the codes were filtered by hasStringTable.
        // English needs no table.
        installStringTable(code == "en" ? StringTable{} : *ui::loadStringTable(code));
        for (const int width : {330, 380}) {
            showPanel(width);
            // Lower than the editor window, so the longer tabs scroll and the bar takes room.
            window->resize(width, 640);
            for (const LaneItem& item : items) {
                select(item.lane, item.id);
                settle();
                const std::string where = code + " " + item.name + " at " + std::to_string(width);
                // Without a selection the panel would show no item editor, and the measurements
                // would pass for the wrong content.
                ASSERT_TRUE(panel->context().model().selection()) << where;
                // These failures don't stop the test, so one run lists the misfits of every
                // language, width and item.
                for (const std::string& misfit : misfits())
                    ADD_FAILURE() << where << ": " << misfit;
                // One callout and one mask are pictured per translated language, at the narrower
                // width, where long words have the least room.
                if (width == 330 && code != "en" && item.lane == TimelineLane::annotation &&
                    item.name == "callout 0")
                    widgetShot(*window, "inspector-callout-" + code);
                if (width == 330 && code != "en" && item.name == "mask 0")
                    widgetShot(*window, "inspector-mask-" + code);
            }
        }
    }
}

} // namespace
} // namespace velmo::test
