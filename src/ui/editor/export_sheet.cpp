/*
 * Runs the export dialog of a take, from choosing options through a running job to the finished
 * file. The setters change choice_ and call refresh(), which copies the state into the widgets;
 * the stage is worked out from done_ and progress_ and decides which of three panels is visible.
 * An export passes through exportTake(), confirm() and start() in that order, and the stage is
 * checked again when the save dialog or the replace question answers. The job reports back through
 * its progress callback and finishedJob(), both on the main thread.
 */
#include "ui/editor/export_sheet.h"

#include "model/json.h"
#include "model/open_beneath.h"
#include "model/velmo_error.h"
#include "platform/desktop/desktop_clipboard.h"
#include "platform/desktop/file_manager.h"
#include "platform/files/file_destination.h"
#include "platform/files/paths.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "platform/sound/event_sound.h"
#include "render/composition/export_destination.h"
#include "tools/production_tools.h"
#include "ui/editor/preset_row.h"
#include "ui/kit/controls.h"
#include "ui/kit/file_manager_opener.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

namespace fs = std::filesystem;

// The preset and the subtitles choice are the two that outlive the sheet; the other choices start
// afresh each time.
const std::string kPresetKey = "velmo.exportPreset";
const std::string kSubtitlesKey = "velmo.exportSRT";
constexpr int kIndent = 28; // lines up with the preset rows' texts

// Plain text format keeps markup in file names and messages from being interpreted. Zero points
// keeps the widget's own font size, and an invalid colour keeps its palette.
QLabel* plainLabel(const QString& text, double points = 0, const QColor& colour = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    if (points > 0) {
        QFont font = label->font();
        font.setPointSizeF(points);
        label->setFont(font);
    }
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

// In a theme colour, which follows the appearance.
QLabel* plainLabel(const QString& text, double points, Theme::Colour colour) {
    auto* label = plainLabel(text, points);
    Theme::tint(label, QPalette::WindowText, colour);
    return label;
}

// Each entry carries its value as item data of type T. Handlers read that data and select()
// searches for it, so a title can be translated freely.
template <class T>
QComboBox* picker(const std::vector<std::pair<T, QString>>& items, const QString& name) {
    auto* box = new QComboBox;
    for (const auto& [value, title] : items)
        box->addItem(title, QVariant::fromValue(value));
    box->setAccessibleName(name);
    quietPicker(box);
    return box;
}

// The Format picker's entry while a transparent layer is chosen.
constexpr int kProResItem = -1;

// The Format picker's entries: each MP4 codec, or ProRes alone for a transparent layer.
std::vector<std::pair<int, QString>> formatItems(bool prores) {
    if (prores) return {{kProResItem, i18n("MOV · %1").arg(i18n("ProRes 4444"))}};
    std::vector<std::pair<int, QString>> items;
    for (ExportCodec codec : allExportCodecs())
        items.emplace_back(static_cast<int>(codec),
                           i18n("MP4 · %1")
                               .arg(QString::fromUtf8(codecText(codec).data(),
                                                      qsizetype(codecText(codec).size()))));
    return items;
}

// A value the box does not offer gives index -1 and leaves the selection as it is. setCurrentIndex
// does not emit activated, so showing a state does not call the handlers that change it.
template <class T> void select(QComboBox* box, T value) {
    const int index = box->findData(QVariant::fromValue(value));
    if (index >= 0 && index != box->currentIndex()) box->setCurrentIndex(index);
}

QPushButton* bordered(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAccessibleName(text);
    // In a dialog, push buttons are auto-default and would take over Return when focused; that key
    // is kept for the main button of a stage.
    button->setAutoDefault(false);
    return button;
}

// A line of the checks: a small symbol and its text.
QWidget* checkLine(const QString& text, const QPixmap& symbol, const QColor& colour) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* mark = new QLabel;
    mark->setPixmap(symbol);
    mark->setAlignment(Qt::AlignTop);
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* label = plainLabel(text, 8.5, colour);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("checkText"));
    row->addWidget(label, 1);
    return line;
}

QString fileNameText(const fs::path& file) {
    return QString::fromStdString(file.filename().string());
}

} // namespace

// Fills in the services that the caller left empty, reads the stored choices, builds the three
// panels and only then observes the model. refresh() touches widgets of all the panels, so it must
// not run before they exist.
ExportSheet::ExportSheet(std::shared_ptr<EditorModel> model, Settings& settings, Services services,
                         QWidget* parent)
    : QDialog(parent), model_(std::move(model)), settings_(settings),
      services_(std::move(services)) {
    const ExportEngine standard = ExportEngine::standard();
    if (!services_.engine.movie) services_.engine.movie = standard.movie;
    if (!services_.engine.gif) services_.engine.gif = standard.gif;
    if (!services_.chooseFile)
        services_.chooseFile = [this](const SaveRequest& request, Chosen chosen) {
            chooseSaveFile(this, request, std::move(chosen));
        };
    if (!services_.reveal) services_.reveal = revealer(this);
    if (!services_.copyFile) services_.copyFile = copyFileToClipboard;
    if (!services_.finishedSound)
        services_.finishedSound = [] {
            // Without a sound server (or the theme's sound) the system beep still says so.
            if (!playEventSound("complete", localized("Export finished"))) QApplication::beep();
        };
    if (!services_.videosFolder) services_.videosFolder = paths::videosDir;

    const Project& take = model_->project();
    choice_.presetID = settings_.getString(kPresetKey, "best");
    choice_.withSubtitles = settings_.getBool(kSubtitlesKey, true);
    // Custom starts at the recording's native short side, not at a stored one or the default of
    // 1080.
    choice_.custom.shortSide = nativeShort(take.recording);
    kept_ = keptLength(take.recording, model_->edit());

    setWindowTitle(i18n("Export"));
    setAccessibleName(i18n("Export"));
    setFixedWidth(440);
    setAutoFillBackground(true);
    Theme::tint(this, QPalette::Window, Theme::panel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(16);
    auto* title = plainLabel(i18n("Export"));
    QFont big = title->font();
    big.setPointSizeF(13.5);
    big.setWeight(QFont::Bold);
    title->setFont(big);
    layout->addWidget(title);
    buildChoosing(layout);
    buildExporting(layout);
    buildFinished(layout);

    // The checks follow the take (its audio tracks arrive with a rebuilt preview).
    observer_ = model_->observe([this](EditorModel::Field field) {
        if (field == EditorModel::Field::edit || field == EditorModel::Field::waveform) refresh();
    });
    // Quitting cancels a running export and gives it a moment to remove its files.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // Blocks the main thread for at most kQuitWait, five seconds, while the worker ends.
        if (job_) job_->cancelAndWait(ExportJob::kQuitWait);
    });
    refresh();
}

// A job that is still running is cancelled by its own destructor when job_ goes.
ExportSheet::~ExportSheet() = default;

// Creates the widgets with their fixed contents only. Current values, enabled states and
// visibility are left to refresh(), so nothing here depends on the choice in force.
void ExportSheet::buildChoosing(QVBoxLayout* layout) {
    choosing_ = new QWidget;
    auto* column = new QVBoxLayout(choosing_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    rows_ = new QWidget;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto addRow = [&](const std::string& id, const QString& name, const QString& use) {
        auto* row = new PresetRow(QString::fromStdString(id), name, use);
        connect(row, &QAbstractButton::clicked, this, [this, id] { choosePreset(id); });
        presetRows_.push_back(row);
        rows->addWidget(row);
    };
    for (const ExportPreset& p : exportPresets())
        addRow(p.id, i18n(p.name), i18n(p.use));
    // No preset has this id, so exportPreset() returns null for it and the custom fields apply.
    addRow("custom", i18n("Custom"), i18n("Choose each setting"));
    column->addWidget(rows_);

    customGrid_ = new QWidget;
    auto* grid = new QGridLayout(customGrid_);
    grid->setContentsMargins(kIndent, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    resolution_ = picker(customResolutions(), i18n("Resolution"));
    std::vector<std::pair<int, QString>> rates;
    for (std::int32_t fps : customFrameRates())
        rates.emplace_back(fps, i18n("%1 fps").arg(fps));
    frameRate_ = picker(rates, i18n("Frame rate"));
    format_ = picker(formatItems(false), i18n("Format"));
    // Its entries change with the layer: its width follows them.
    format_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    int line = 0;
    for (auto [label, box] :
         {std::pair{i18n("Resolution"), resolution_}, std::pair{i18n("Frame rate"), frameRate_},
          std::pair{i18n("Format"), format_}}) {
        grid->addWidget(plainLabel(label, 10, Theme::muted), line, 0);
        grid->addWidget(box, line++, 1, Qt::AlignLeft);
    }
    // The empty third column takes the spare width, so the pickers stay next to their labels.
    grid->setColumnStretch(2, 1);
    auto customChanged = [this] {
        const int format = format_->currentData().toInt();
        // All three boxes are read whichever one changed. While the format box shows ProRes its
        // value is -1, which is no codec, so the codec chosen earlier is kept and comes back when
        // the layer is full video again.
        setCustom(
            {resolution_->currentData().toDouble(), frameRate_->currentData().toInt(),
             format == kProResItem ? choice_.custom.codec : static_cast<ExportCodec>(format)});
    };
    // activated reports only choices made by the user, unlike currentIndexChanged, so refresh()
    // can set the boxes without coming back here.
    for (QComboBox* box : {resolution_, frameRate_, format_})
        connect(box, &QComboBox::activated, this, customChanged);
    column->addWidget(customGrid_);

    gifSwitch_ = new QCheckBox(i18n("Animated GIF (no audio)"));
    gifSwitch_->setAccessibleName(gifSwitch_->text());
    // toggled also fires when code changes the box, which is why refresh() blocks its signals.
    connect(gifSwitch_, &QCheckBox::toggled, this, [this](bool on) { setGif(on); });
    column->addWidget(gifSwitch_);

    gifRow_ = new QWidget;
    auto* gifLine = new QHBoxLayout(gifRow_);
    gifLine->setContentsMargins(kIndent, 0, 0, 0);
    gifLine->setSpacing(14);
    std::vector<std::pair<double, QString>> sizes;
    for (double s : gifSizes())
        sizes.emplace_back(s, i18n("%1 px").arg(static_cast<qlonglong>(s)));
    gifSize_ = picker(sizes, i18n("GIF size"));
    std::vector<std::pair<int, QString>> gifRates;
    for (std::int32_t fps : gifFrameRates())
        gifRates.emplace_back(fps, i18n("%1 fps").arg(fps));
    gifRate_ = picker(gifRates, i18n("GIF frame rate"));
    auto gifChanged = [this] {
        setGifOptions(gifSize_->currentData().toDouble(), gifRate_->currentData().toInt());
    };
    connect(gifSize_, &QComboBox::activated, this, gifChanged);
    connect(gifRate_, &QComboBox::activated, this, gifChanged);
    gifLine->addWidget(gifSize_);
    gifLine->addWidget(gifRate_);
    gifLine->addStretch();
    column->addWidget(gifRow_);

    trimNote_ = plainLabel(i18n("Trim to 30 seconds or less to export a GIF."), 8.5, Theme::muted);
    column->addWidget(trimNote_);

    layerRow_ = new QWidget;
    auto* layerLine = new QHBoxLayout(layerRow_);
    layerLine->setContentsMargins(0, 0, 0, 0);
    layerLine->setSpacing(10);
    layerLine->addWidget(plainLabel(i18n("Contents")));
    std::vector<std::pair<int, QString>> layers;
    for (ExportLayer l : offeredLayers(model_->project().recording))
        layers.emplace_back(static_cast<int>(l), layerTitle(l));
    layer_ = picker(layers, i18n("Contents"));
    connect(layer_, &QComboBox::activated, this,
            [this] { setLayer(static_cast<ExportLayer>(layer_->currentData().toInt())); });
    layerLine->addWidget(layer_);
    layerLine->addStretch();
    column->addWidget(layerRow_);

    auto* checksGroup = new QWidget;
    auto* checksColumn = new QVBoxLayout(checksGroup);
    checksColumn->setContentsMargins(0, 0, 0, 0);
    checksColumn->setSpacing(6);
    checksToggle_ = new QToolButton;
    checksToggle_->setText(i18n("Pre-export checks"));
    checksToggle_->setAccessibleName(checksToggle_->text());
    checksToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    checksToggle_->setAutoRaise(true);
    connect(checksToggle_, &QToolButton::clicked, this, [this] { setShowChecks(!showChecks_); });
    checksColumn->addWidget(checksToggle_);
    checks_ = new QWidget;
    auto* checkLines = new QVBoxLayout(checks_);
    checkLines->setContentsMargins(kIndent - 8, 0, 0, 0);
    checkLines->setSpacing(4);
    checksColumn->addWidget(checks_);
    column->addWidget(checksGroup);

    subtitles_ = new QCheckBox(i18n("Also save subtitles (.srt)"));
    subtitles_->setAccessibleName(subtitles_->text());
    connect(subtitles_, &QCheckBox::toggled, this, [this](bool on) { setWithSubtitles(on); });
    column->addWidget(subtitles_);

    info_ = plainLabel({}, 8.5, Theme::muted);
    info_->setWordWrap(true);
    column->addWidget(info_);

    errorLabel_ = plainLabel({}, 9, Theme::rec());
    errorLabel_->setWordWrap(true);
    errorLabel_->setAccessibleName(i18n("Export error"));
    column->addWidget(errorLabel_);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* cancel = bordered(i18n("Cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    footer->addWidget(cancel);
    exportButton_ = new QPushButton(i18n("Export…"));
    exportButton_->setAccessibleName(exportButton_->text());
    makePrimary(exportButton_);
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportTake(); });
    footer->addWidget(exportButton_);
    column->addLayout(footer);
    layout->addWidget(choosing_);
}

void ExportSheet::buildExporting(QVBoxLayout* layout) {
    exporting_ = new QWidget;
    auto* column = new QVBoxLayout(exporting_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    bar_ = new QProgressBar;
    // A thousand steps show tenths of a percent: a fraction of 0.256 becomes 256.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(i18n("Export progress"));
    QPalette tint = bar_->palette();
    tint.setColor(QPalette::Highlight, Theme::accent());
    bar_->setPalette(tint);
    column->addWidget(bar_);
    progressLabel_ = plainLabel({}, 9, Theme::muted);
    column->addWidget(progressLabel_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = bordered(i18n("Cancel"));
    cancel->setAccessibleName(i18n("Cancel export"));
    connect(cancel, &QPushButton::clicked, this, [this] { cancelExport(); });
    row->addWidget(cancel);
    column->addLayout(row);
    layout->addWidget(exporting_);
}

void ExportSheet::buildFinished(QVBoxLayout* layout) {
    finished_ = new QWidget;
    auto* column = new QVBoxLayout(finished_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* mark = new QLabel;
    mark->setPixmap(symbolPixmap(Symbol::allowed, 16, Theme::accent(), devicePixelRatioF()));
    line->addWidget(mark);
    doneLabel_ = plainLabel({}, 0, Theme::accent());
    doneLabel_->setWordWrap(true);
    line->addWidget(doneLabel_, 1);
    column->addLayout(line);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* copy = bordered(i18n("Copy File"));
    connect(copy, &QPushButton::clicked, this, [this] { copyFile(); });
    row->addWidget(copy);
    auto* reveal = bordered(i18n("Show in File Manager"));
    connect(reveal, &QPushButton::clicked, this, [this] { revealFile(); });
    row->addWidget(reveal);
    doneButton_ = new QPushButton(i18n("Done"));
    doneButton_->setAccessibleName(doneButton_->text());
    makePrimary(doneButton_);
    connect(doneButton_, &QPushButton::clicked, this, [this] { accept(); });
    row->addWidget(doneButton_);
    column->addLayout(row);
    layout->addWidget(finished_);
}

// The stage is never stored, so it cannot disagree with the data. done_ is tested first and
// nothing here clears it, so a finished sheet stays finished; a further export needs a new sheet.
ExportSheet::Stage ExportSheet::stage() const {
    if (done_) return Stage::finished;
    if (progress_) return Stage::exporting;
    return Stage::choosing;
}

ExportSetting ExportSheet::setting() const {
    return settingInForce(choice_, model_->project().recording);
}

std::int64_t ExportSheet::estimate() const {
    return estimatedBytes(kept_, model_->edit().style.aspect, setting(), choice_.alpha());
}

void ExportSheet::store(const std::string& key, Json value) {
    storeSetting(settings_, key, std::move(value), this);
}

void ExportSheet::choosePreset(const std::string& id) {
    // A preset row cannot change the choice under a running export, whose progress text is still
    // made from choice_.
    if (stage() != Stage::choosing) return;
    choice_.presetID = id;
    store(kPresetKey, id);
    refresh();
}

void ExportSheet::setCustom(const ExportSetting& setting) {
    // Stays with the sheet: unlike the preset, the custom setting is not stored. The preset id is
    // not touched, so these values count only while Custom is chosen.
    choice_.custom = setting;
    refresh();
}

void ExportSheet::setGif(bool on) {
    // A finished video of 42 s turns the request into off; refresh() then also unticks the switch.
    // Exactly 30 s still passes.
    if (on && kept_ > kLongestGif) on = false;
    choice_.gif = on;
    refresh();
}

void ExportSheet::setGifOptions(double size, std::int32_t fps) {
    choice_.gifSize = size;
    choice_.gifFPS = fps;
    refresh();
}

void ExportSheet::setLayer(ExportLayer layer) {
    choice_.layer = layer;
    refresh();
}

void ExportSheet::setWithSubtitles(bool on) {
    if (choice_.withSubtitles == on) return;
    choice_.withSubtitles = on;
    store(kSubtitlesKey, on);
    refresh();
}

void ExportSheet::setShowChecks(bool on) {
    showChecks_ = on;
    refresh();
}

std::vector<QString> ExportSheet::checkTexts() const {
    std::vector<QString> texts;
    // The closing note has the same object name, so the result holds it too, even when no problem
    // was found.
    for (auto* label : checks_->findChildren<QLabel*>(QStringLiteral("checkText")))
        texts.push_back(label->text());
    return texts;
}

QString ExportSheet::infoText() const {
    return info_->text();
}

QString ExportSheet::progressLine() const {
    return progressLabel_->text();
}

void ExportSheet::refreshChecks() {
    // takeAt only detaches the layout item; the widget stays a child of checks_. Deleting both at
    // once keeps old lines off the screen and out of checkTexts().
    while (auto* item = checks_->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Project& take = model_->project();
    // The editor opened the take's folder: this is that folder, already open.
    const FolderHandle folder = take.folderHandle();
    // The estimate goes in, so the messages can depend on the chosen setting as well as on the
    // edit. The list is therefore made anew at each refresh of the choosing stage, even while it
    // is folded away.
    const auto messages = ProductionTools::checks(model_->edit(), take.recording,
                                                  model_->audioKinds(), estimate(), folder);
    auto* lines = checks_->layout();
    const double ratio = devicePixelRatioF();
    if (entryBeneath(folder.fd(), "screen.mov") == BeneathEntry::missing)
        lines->addWidget(
            checkLine(i18n("The source video is missing. Restore it before exporting."),
                      symbolPixmap(Symbol::notAllowed, 12, Theme::rec(), ratio), Theme::rec()));
    if (messages.empty())
        lines->addWidget(checkLine(i18n("No issues found in these checks"),
                                   symbolPixmap(Symbol::allowed, 12, Theme::good(), ratio),
                                   Theme::text()));
    for (const std::string& message : messages)
        lines->addWidget(checkLine(QString::fromStdString(message),
                                   symbolPixmap(Symbol::notAllowed, 12, Theme::warning(), ratio),
                                   Theme::warningText()));
    auto* note = plainLabel(i18n("Review masks and captions visually; these checks "
                                 "cannot detect exposed secrets or guarantee text fits."),
                            8, Theme::muted);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("checkText"));
    lines->addWidget(note);
}

// The central place that carries state to the widgets. It can be called as often as needed once
// the panels exist, because it sets them from the model and choice_ as they stand rather than from
// what changed.
void ExportSheet::refresh() {
    const Stage now = stage();
    choosing_->setVisible(now == Stage::choosing);
    exporting_->setVisible(now == Stage::exporting);
    finished_->setVisible(now == Stage::finished);
    // Return belongs to the visible main button.
    if (now == Stage::choosing) exportButton_->setDefault(true);
    if (now == Stage::finished) doneButton_->setDefault(true);
    if (now == Stage::exporting) {
        exportButton_->setDefault(false);
        doneButton_->setDefault(false);
        refreshProgress();
    }
    if (now == Stage::finished) doneLabel_->setText(i18n("Exported %1").arg(fileNameText(*done_)));
    // The rest concerns the choosing panel alone. It is hidden in the other stages and is brought
    // up to date when a failed or cancelled job leads back to it.
    if (now != Stage::choosing) return fitHeight();

    const Aspect aspect = model_->edit().style.aspect;
    const Recording& recording = model_->project().recording;
    const ExportPreset* preset = choice_.preset();
    const bool prores = choice_.alpha();
    auto summary = [&](const ExportSetting& s) {
        ExportSetting shown = s;
        // settingSummary() names the setting's codec, so that name is looked for and swapped
        // afterwards; the byte count was already made for ProRes.
        QString text = settingSummary(aspect, shown, estimatedBytes(kept_, aspect, s, prores));
        // The transparent layers are written as ProRes whatever the setting's codec.
        if (prores)
            text.replace(
                QString::fromUtf8(codecText(s.codec).data(), qsizetype(codecText(s.codec).size())),
                i18n("ProRes 4444"));
        return text;
    };
    rows_->setVisible(!choice_.gif);
    for (PresetRow* row : presetRows_) {
        const std::string id = row->id().toStdString();
        row->setChecked(id == choice_.presetID);
        if (const ExportPreset* p = exportPreset(id))
            row->setDetail(summary(presetSetting(*p, recording)));
        else
            row->setDetail(preset ? QString() : summary(choice_.custom));
    }
    customGrid_->setVisible(!choice_.gif && !preset);
    select(resolution_, choice_.custom.shortSide);
    select(frameRate_, int(choice_.custom.fps));
    // A transparent layer is written as ProRes 4444 in QuickTime whatever codec was chosen: the
    // picker says so and offers nothing else.
    const bool showsProRes = format_->findData(kProResItem) >= 0;
    if (prores != showsProRes) {
        // Clearing and refilling emit no activated signal, so customChanged does not run and the
        // chosen codec survives.
        format_->clear();
        for (const auto& [value, title] : formatItems(prores))
            format_->addItem(title, value);
    }
    format_->setEnabled(!prores);
    // After a return from ProRes the new list stands on its first entry; this puts the remembered
    // codec back.
    if (!prores) select(format_, static_cast<int>(choice_.custom.codec));

    {
        // Without the blocker, setChecked would emit toggled, and setGif() would call refresh()
        // again from within this one.
        const QSignalBlocker quiet(gifSwitch_);
        gifSwitch_->setChecked(choice_.gif);
    }
    gifSwitch_->setEnabled(kept_ <= kLongestGif);
    gifRow_->setVisible(choice_.gif);
    select(gifSize_, choice_.gifSize);
    select(gifRate_, int(choice_.gifFPS));
    trimNote_->setVisible(kept_ > kLongestGif);
    layerRow_->setVisible(!choice_.gif);
    select(layer_, static_cast<int>(choice_.layer));

    checksToggle_->setArrowType(showChecks_ ? Qt::DownArrow : Qt::RightArrow);
    checks_->setVisible(showChecks_);
    refreshChecks();

    // Hidden without captions or in GIF mode, the two cases in which confirm() and start() plan no
    // subtitles even if the choice is on.
    subtitles_->setVisible(!choice_.gif && !model_->edit().captions.empty());
    {
        const QSignalBlocker quiet(subtitles_);
        subtitles_->setChecked(choice_.withSubtitles);
    }
    info_->setText(exportInfoLine(kept_, aspect, choice_));
    // An error stays up while the options change; start() clears it.
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(QString::fromStdString(error_.value_or("")));
    fitHeight();
}

bool ExportSheet::event(QEvent* e) {
    const bool handled = QDialog::event(e);
    // Shown, polished or changed in what it shows: the height follows.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Show ||
        e->type() == QEvent::Polish)
        fitHeight();
    return handled;
}

void ExportSheet::fitHeight() {
    // The width is fixed; the height follows what the state shows.
    ensurePolished(); // the style's fonts decide the hints
    QLayout* column = layout();
    column->invalidate(); // children's hints changed with what they show
    column->activate();
    // Wrapped labels need more lines in a narrow column, so their height follows from the actual
    // width; the plain size hint may be based on another width.
    setFixedHeight(column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                               : column->totalSizeHint().height());
}

void ExportSheet::refreshProgress() {
    if (!progress_) return;
    bar_->setValue(static_cast<int>(*progress_ * 1000));
    // elapsed() counts milliseconds, and progressText() takes seconds: 2500 becomes 2.5. An
    // unstarted timer counts as zero.
    const double elapsed = started_.isValid() ? double(started_.elapsed()) / 1000 : 0;
    progressLabel_->setText(
        progressText(*progress_, elapsed, model_->edit().style.aspect, choice_, setting()));
}

// Only asks for a file name. The answer arrives through a callback, possibly after this method has
// returned, and goes on to confirm().
void ExportSheet::exportTake() {
    if (stage() != Stage::choosing) return;
    const ExportFileType type = exportFileType(choice_);
    SaveRequest request;
    request.title = i18n("Save Export");
    request.name =
        exportFileName(model_->project().displayName(), model_->edit().style.aspect, choice_);
    request.filter = type.filter;
    // The dialog starts in the videos folder, made when the user has none yet; else the
    // dialog's own choice, never the program's working folder.
    std::error_code ec;
    const fs::path videos = services_.videosFolder();
    // The error code overload does not throw; whether the folder can be used is decided by
    // is_directory below, with the home folder as fallback.
    fs::create_directories(videos, ec);
    request.folder = fs::is_directory(videos, ec) ? videos : paths::home();
    // The guarded pointer turns null when the sheet is deleted, so a late answer does not reach a
    // dead object.
    QPointer<ExportSheet> self(this);
    services_.chooseFile(request, [self](std::optional<fs::path> file) {
        // An empty answer leaves the sheet as it was. The stage is asked again, since an export
        // may have started in the meantime.
        if (self && file && self->stage() == Stage::choosing) self->confirm(*file);
    });
}

// Settles the final names, checks them, asks about files that exist and then starts. The order
// matters: the existence test must see the name with its final extension, and a refused
// destination must not lead to a replace question.
void ExportSheet::confirm(const fs::path& chosen) {
    const Project& take = model_->project();
    const auto type = exportFileType(choice_);
    const auto kind = choice_.gif       ? ExportFileKind::gif
                      : choice_.alpha() ? ExportFileKind::quickTime
                                        : ExportFileKind::mpeg4;
    FileDestination rule =
        FileDestination::ofTake("subtitles", "Demo.srt", take.folder(), model_->edit());
    // A file of a take picked in the dialog is refused as it is, not written beside it under a
    // longer name.
    const fs::path destination =
        isTakeFile(chosen, rule) ? chosen : withSuffix(chosen, type.extension);
    const bool withSubtitles =
        !choice_.gif && choice_.withSubtitles && !model_->edit().captions.empty();
    // The subtitles take the movie's path with another extension: Tour 16x9.mp4 gives Tour
    // 16x9.srt in the same folder.
    fs::path srt = destination;
    srt.replace_extension(".srt");
    try {
        // Either check can refuse by throwing VelmoError. The text then appears in the sheet,
        // which stays at choosing, and no job has been started by then.
        checkExportDestination(destination, take.folder(), model_->edit(), kind);
        if (withSubtitles) checkFileDestination(srt, rule);
    } catch (const VelmoError& e) {
        error_ = e.what();
        refresh();
        return;
    }
    // One question for every file the export would replace: the movie and its subtitles. Files
    // of a take never get here.
    std::vector<fs::path> taken;
    std::error_code ec;
    if (fs::exists(destination, ec)) taken.push_back(destination);
    if (withSubtitles && fs::exists(srt, ec)) taken.push_back(srt);
    if (taken.empty()) return start(destination);

    const QString folder = QString::fromStdString(destination.parent_path().filename().string());
    auto* alert =
        makeAlert(this, i18n("Replace existing files?"),
                  taken.size() == 1
                      ? i18n("“%1” already exists in “%2”. Replacing it overwrites its contents.")
                            .arg(fileNameText(taken[0]), folder)
                      : i18n("“%1” and “%2” already exist in “%3”. Replacing them overwrites their "
                             "contents.")
                            .arg(fileNameText(taken[0]), fileNameText(taken[1]), folder));
    alert->setObjectName(QStringLiteral("replaceAlert"));
    auto* replace = alert->addButton(i18n("Replace"), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Cancel);
    // Return falls on Cancel, so files are overwritten only after a deliberate press of Replace.
    alert->setDefaultButton(QMessageBox::Cancel);
    QPointer<ExportSheet> self(this);
    // The result code is ignored, as Qt gives no fixed code for a button with custom text; the
    // clicked button is compared instead. The destination is captured by value because this method
    // may have returned by then.
    connect(alert, &QMessageBox::finished, this, [self, alert, replace, destination](int) {
        if (self && alert->clickedButton() == replace && self->stage() == Stage::choosing)
            self->start(destination);
    });
    openSheet(this, alert);
}

// Copies what the job needs into the order before the worker starts, with the edit and the
// recording as values of their own. Later changes to the model's edit therefore do not reach a
// running export.
void ExportSheet::start(const fs::path& destination) {
    // progress_ is cleared when the outcome arrives; the second test also refuses a start while
    // the previous worker has not ended.
    if (stage() != Stage::choosing || (job_ && !job_->ended())) return;
    const Project& take = model_->project();
    ExportOrder order;
    order.destination = destination;
    order.folder = take.folderHandle();
    order.recording = take.recording;
    order.edit = model_->edit();
    order.setting = setting();
    order.alpha = choice_.alpha();
    order.gif = choice_.gif;
    order.gifSize = choice_.gifSize;
    order.gifFPS = choice_.gifFPS;
    if (!choice_.gif && choice_.withSubtitles && !order.edit.captions.empty())
        order.subtitles = model_->srt();
    order.temporaryFolder = services_.temporaryFolder;
    RenderScene& scene = order.scene;
    scene.edit = order.edit;
    scene.recording = take.recording;
    scene.track = model_->track();
    scene.live = false;
    scene.cards = false;
    scene.transparent = order.alpha;
    // The alpha test matters: in GIF mode the cursor layer can still be selected from before, but
    // alpha is false there and the full picture must be drawn.
    scene.cursorOnly = order.alpha && choice_.layer == ExportLayer::cursor;
    scene.folder = order.folder;

    error_.reset();
    // From here on stage() answers exporting, and the progress callback accepts values; it ignores
    // them while progress_ is empty.
    progress_ = 0;
    started_.start();
    // Ends the previous job before the next one is built. make_unique alone would construct the
    // new job first and destroy the old one only at the assignment, so two would exist for a
    // moment.
    job_.reset();
    job_ = std::make_unique<ExportJob>(
        std::move(order), services_.engine,
        [this](double fraction) {
            // A fraction that arrives after the end must not bring the exporting stage back.
            if (!progress_) return;
            progress_ = fraction;
            refreshProgress();
        },
        [this](const ExportJob::Outcome& outcome) { finishedJob(outcome); });
    refresh();
}

void ExportSheet::finishedJob(const ExportJob::Outcome& outcome) {
    switch (outcome.kind) {
    case ExportJob::Outcome::Kind::done:
        // job_ is kept until the next start, so its order can still be read here.
        done_ = job_->order().destination;
        services_.finishedSound();
        break;
    case ExportJob::Outcome::Kind::failed:
        error_ = outcome.message;
        break;
    case ExportJob::Outcome::Kind::cancelled:
        // No message: start() already removed any earlier error, so the sheet just returns to its
        // options.
        break;
    }
    // Clearing this leaves the exporting stage: for finished when done_ was set above, otherwise
    // back to choosing with the choices intact and, after a failure, the message.
    progress_.reset();
    refresh();
}

void ExportSheet::cancelExport() {
    // Only asks the worker to stop. The exporting panel stays until the outcome arrives and
    // finishedJob() clears progress_.
    if (job_) job_->cancel();
}

void ExportSheet::copyFile() {
    if (done_) services_.copyFile(*done_);
}

void ExportSheet::revealFile() {
    if (done_) services_.reveal(*done_);
}

// Escape and the window's close button also end up here. During an export they have no effect, so
// the user cannot close the sheet over a running job; cancelExport() has to end it first.
void ExportSheet::reject() {
    // Once closed, a second close (from the presenter following the model) does nothing.
    if (stage() != Stage::exporting && isVisible()) QDialog::reject();
}

} // namespace velmo::ui
