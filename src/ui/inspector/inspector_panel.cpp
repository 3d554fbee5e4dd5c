/*
 * Lays out a tab picker over one scrolling body that holds the columns of all tabs, one visible at
 * a time. The section builders fill the columns once, in the constructor. After that the model's
 * announcements reach changed, which turns to another tab or re-reads the shown column; changes to
 * picture files arrive separately through the watch. Hidden columns go stale meanwhile, which is
 * why setTab refreshes the one it brings up.
 */
#include "ui/inspector/inspector_panel.h"

#include "ui/inspector/inspector_tabs.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/picture_watch.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>
#include <vector>

namespace velmo::ui {

namespace {

// The sections of each tab, top to bottom.
const std::vector<std::pair<int, SectionBuilder>>& tabSections() {
    // Entries with the same tab share a column in the order listed: text screens, then cards, then
    // captions.
    static const std::vector<std::pair<int, SectionBuilder>> list = {
        {lookTab, &buildLookTab},     {motionTab, &buildMotionTab}, {drawTab, &buildDrawTab},
        {textTab, &buildTextScreens}, {textTab, &buildCards},       {textTab, &buildCaptions},
        {mediaTab, &buildMediaTab},
    };
    return list;
}

} // namespace

InspectorPanel::InspectorPanel(std::shared_ptr<EditorModel> model, InspectorServices services,
                               QWidget* parent)
    : QWidget(parent),
      context_(std::make_unique<InspectorContext>(std::move(model), std::move(services))) {
    setAccessibleName(i18n("Inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    std::vector<std::pair<int, QString>> tabs;
    // The position in kTabTitles serves as the tab number, so the titles must stay in the order of
    // the tab constants.
    for (int i = 0; i < static_cast<int>(kTabTitles.size()); ++i)
        tabs.emplace_back(i, i18n(kTabTitles[static_cast<std::size_t>(i)]));
    auto* top = new QWidget(this);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(16, 16, 16, 16);
    picker_ = new Segmented<int>(
        std::move(tabs), {[this] { return tab_; }, [this](const int& t) { setTab(t); }}, top);
    picker_->setAccessibleName(i18n("Inspector"));
    topLayout->addWidget(picker_);
    column->addWidget(top);

    column->addWidget(divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body follows the width of the viewport; with the horizontal bar off, content that is too
    // wide would be cut.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll_);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->setSpacing(0);
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        pages_[i] = new RowColumn(10, body);
        bodyLayout->addWidget(pages_[i]);
    }
    // Takes up the spare height, so a short column stays at the top.
    bodyLayout->addStretch(1);
    scroll_->setWidget(body);
    column->addWidget(scroll_, 1);

    // The columns must exist before this loop, and setTab has to follow it, since its refresh
    // reads the rows added here.
    for (const auto& [tab, build] : tabSections())
        build(*context_, *pages_[static_cast<std::size_t>(tab)]);
    setTab(lookTab);

    // A picture's file deleted or changed on disk shows at once, in the paused preview too.
    pictures_ = new PictureWatch(
        [this] {
            EditorModel& shown = context_->model();
            // Only a file has changed, not the edit, so the model is asked to apply the same edit
            // again before the controls are re-read.
            shown.apply();
            refresh();
            pictures_->follow(shown.edit());
        },
        this);
    pictures_->follow(context_->model().edit());
    // Subscribed last because changed uses pictures_ without a null check. The subscription is
    // also the last member, so it is destroyed first, while the context still exists.
    subscription_ = context_->model().observe([this](EditorModel::Field f) { changed(f); });
}

InspectorPanel::~InspectorPanel() = default;

void InspectorPanel::setTab(int tab) {
    // Set before the picker refreshes, because the picker's binding reads tab_.
    tab_ = tab;
    const int shown = shownTab(tab);
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setVisible(static_cast<int>(i) == shown);
    picker_->refresh();
    refresh();
}

RowColumn* InspectorPanel::page(int tab) const {
    // at() throws std::out_of_range if shownTab gives a number beyond the five columns.
    return pages_.at(static_cast<std::size_t>(shownTab(tab)));
}

void InspectorPanel::refresh() {
    page(tab_)->refresh();
}

void InspectorPanel::changed(EditorModel::Field field) {
    switch (field) {
    case EditorModel::Field::selection:
        // tabFor may give no tab; the current one then stays and is just re-read. Turning the tab
        // refreshes already, hence the early return.
        if (auto tab = tabFor(context_->model().selection()); tab && *tab != tab_) {
            setTab(*tab);
            return;
        }
        refresh();
        return;
    case EditorModel::Field::edit:
        // An edit can name other pictures, so the watch is given the new one each time.
        pictures_->follow(context_->model().edit());
        refresh();
        return;
    case EditorModel::Field::cardShow:
    case EditorModel::Field::cleaning:
    case EditorModel::Field::cleanupNote:
        refresh();
        return;
    default:
        return;
    }
}

} // namespace velmo::ui
