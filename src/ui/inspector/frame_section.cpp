// The Frame section: the window or device frame around the screen, its corners, shadow, border,
// motion blur and click ripples.

#include "model/edit_changes.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"

namespace velmo::ui {

// The frame kinds as people see them; the stored names stay as they are.
const std::vector<std::pair<ScreenFrame, QString>>& frameChoices() {
    // Filled on the first call and shared afterwards, so the labels keep the language in force at
    // that moment.
    static const std::vector<std::pair<ScreenFrame, QString>> list = {
        {ScreenFrame::none, i18n("None")},
        {ScreenFrame::macOS, i18n("Window")},
        {ScreenFrame::windows, i18n("Classic")},
        {ScreenFrame::browser, i18n("Browser")},
        {ScreenFrame::macbook, i18n("Laptop")}};
    return list;
}

// Adds the rows from top to bottom. Sliders and the title field write through live bindings and
// get commit to record the undo step when the change is finished; the segmented and toggle rows
// use discrete bindings and need no separate commit. The handlers keep the model pointer and a
// reference to c, so both must outlive the column.
void buildFrame(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    // Reads the model at every call instead of holding a value, so the conditions below follow
    // later edits.
    const auto frame = [model] { return model->edit().style.frame; };
    const auto commit = [&c] { c.bind.commit(); };

    column.segmented(frameChoices(), c.bind.discrete<ScreenFrame>(
                                         [](Edit& e) -> ScreenFrame& { return e.style.frame; }));
    column.segmented<FrameTheme>(
        {{FrameTheme::automatic, i18n("Auto")},
         {FrameTheme::light, i18n("Light")},
         {FrameTheme::dark, i18n("Dark")}},
        c.bind.discrete<FrameTheme>([](Edit& e) -> FrameTheme& { return e.style.frameTheme; }),
        [frame] { return frame() != ScreenFrame::none; });
    // The label is a function because one stored text, frameTitle, serves as the address in the
    // browser frame and as the title in the others; it has to change with the frame while the row
    // stays.
    column.line(
        [frame] {
            return frame() == ScreenFrame::browser ? i18n("Address") : i18n("Window title");
        },
        c.bind.live<std::string>([](Edit& e) -> std::string& { return e.style.frameTitle; }),
        commit,
        [frame] {
            // False for no frame and for the laptop, the two kinds that take no title.
            const ScreenFrame f = frame();
            return f == ScreenFrame::macOS || f == ScreenFrame::windows ||
                   f == ScreenFrame::browser;
        });
    column.slider(i18n("Padding"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.padding; }), 0, 0.2,
                  commit);
    column.slider(i18n("Corners"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.radius; }), 0, 48,
                  commit, formatted("%.0f"));
    column.toggle(i18n("Smooth corners"), c.bind.discrete<bool>([](Edit& e) -> bool& {
        return e.style.continuousCorners;
    }));
    column.slider(i18n("Shadow"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.shadow; }), 0, 1,
                  commit);
    column.slider(i18n("Border"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.border; }), 0, 10,
                  commit, formatted("%.0f"));
    // The row handles a single colour with alpha, while the style stores colour and opacity apart:
    // they are joined for reading and split again for writing. The condition needs a border wider
    // than 0.
    column.colour(i18n("Border colour"),
                  {[model] {
                       const Style& s = model->edit().style;
                       return toColour(s.borderColor, s.borderOpacity);
                   },
                   [&c](const QColor& chosen) {
                       // Colour and opacity go into the same commit, so one undo takes back both.
                       c.bind.commit(
                           [&](Edit& e) { setBorderColor(e, toRGB(chosen), chosen.alphaF()); });
                   }},
                  true, [model] { return model->edit().style.border > 0; });
    column.slider(i18n("Motion blur"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.motionBlur; }), 0, 1,
                  commit);
    column.toggle(i18n("Click ripples"),
                  c.bind.discrete<bool>([](Edit& e) -> bool& { return e.style.ripples; }));
    // Shared by the two rows below, which matter only while ripples are on.
    const auto ripples = [model] { return model->edit().style.ripples; };
    // A factor rather than a length, hence the × in the readout: 1.5 reads 1.5×.
    column.slider(i18n("Ripple size"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.rippleSize; }), 0.5,
                  2, commit, formatted("%.1f×"), ripples);
    // rippleColor is a plain RGB without an opacity beside it, so the general colour binding is
    // enough here, unlike for the border.
    column.colour(i18n("Ripple colour"),
                  colourBinding(c.bind, [](Edit& e) -> RGB& { return e.style.rippleColor; }), false,
                  ripples);
}

} // namespace velmo::ui
