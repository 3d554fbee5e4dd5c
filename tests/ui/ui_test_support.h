#pragma once

// Shared by the widget tests: one QApplication on the offscreen platform (unless one was
// chosen), light palette and Fusion style as the application sets them, event pumping with a
// deadline, fake engines, and screenshots of widgets for $VELMO_UI_SHOTS.

#include "editor/editor_model.h"
#include "model/string_table.h"
#include "platform/capture/setup_checks.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "ui/kit/string_tables.h"
#include "ui/kit/theme.h"
#include "ui/shell/open_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QThreadPool>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

// The offscreen platform. Its own screen is 800×600 device pixels, only 400×300 at a scale
// factor of 2; with a factor set the screen is 1920×1080 logical pixels at any factor, so shots
// show what a user of a large screen sees.
inline void offscreenPlatform() {
    const char* factorText = std::getenv("QT_SCALE_FACTOR");
    const double factor = factorText ? std::atof(factorText) : 0;
    if (factor <= 0 || factor == 1) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return;
    }
    // Read once when the platform starts; the file lives as long as the process.
    static TempDir dir;
    const auto config = dir / "screen.json";
    std::ofstream(config) << R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0, )"
                          << R"("width": )" << static_cast<int>(1920 * factor) << R"(, "height": )"
                          << static_cast<int>(1080 * factor)
                          << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
}

inline QApplication& uiApp() {
    // Never destroyed: widgets in static storage of other tests may outlive any test.
    static QApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) offscreenPlatform();
        static int argc = 1;
        static char name[] = "velmo-ui-tests";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        ui::Theme::apply(*a, ui::Appearance::light);
        return a;
    }();
    return *app;
}

// WCAG contrast ratio of two opaque colours.
inline double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05, y = luminance(b) + 0.05;
    return std::max(x, y) / std::min(x, y);
}

// Runs the event loop until `done` holds; false when `seconds` passed first.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 30) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The shown word-wrapped labels under `widget` given less height than their text needs at their
// width (their last lines cut off), as "text (height < needed)".
inline std::vector<std::string> squeezedLabels(QWidget& widget) {
    std::vector<std::string> out;
    for (auto* label : widget.findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
        const int needed = label->heightForWidth(label->width());
        if (label->height() < needed)
            out.push_back(label->text().toStdString() + " (" + std::to_string(label->height()) +
                          " < " + std::to_string(needed) + ")");
    }
    return out;
}

// Saves the widget as <VELMO_UI_SHOTS>/<name>.png when that variable is set.
inline void widgetShot(QWidget& widget, const std::string& name) {
    auto folder = shotsFolder();
    if (!folder) return;
    widget.grab().save(QString::fromStdString((*folder / (name + ".png")).string()));
}

// An editor whose save succeeds or fails as told, with a counted history.
class FakeEditor final : public ui::OpenEditor {
public:
    bool saves = true;
    int flushes = 0;
    int undos = 0, redos = 0, exports = 0;
    int index = 0, entries = 1;

    bool flushEdits() override {
        ++flushes;
        return saves;
    }
    std::optional<std::string> saveError() const override {
        if (saves) return std::nullopt;
        return "The disk is full.";
    }
    bool canUndo() const override { return index >= 1; }
    bool canRedo() const override { return index < entries - 1; }
    void undo() override { ++undos; }
    void redo() override { ++redos; }
    void showExport() override { ++exports; }
    std::filesystem::path folder() const override { return "/tmp/take"; }
    int observe(std::function<void()> changed) override {
        observer = std::move(changed);
        return 7;
    }
    void stopObserving(int token) override {
        if (token == 7) observer = nullptr;
    }
    // Tells the observer that the model changed.
    void change() {
        if (observer) observer();
    }
    std::function<void()> observer;
};

// Setup checks that answer what the test says.
class FakeChecks final : public SetupChecks {
public:
    explicit FakeChecks(SetupReport report) : report_(std::move(report)) {}
    SetupReport probe() override {
        std::lock_guard lock(mutex_);
        ++probes_;
        return report_;
    }
    void set(SetupReport report) {
        std::lock_guard lock(mutex_);
        report_ = std::move(report);
    }
    int probes() {
        std::lock_guard lock(mutex_);
        return probes_;
    }

private:
    std::mutex mutex_;
    SetupReport report_;
    int probes_ = 0;
};

inline SetupReport allGood() {
    using A = SetupReport::Access;
    return {{A::allowed, {}}, {A::allowed, {}}, {A::allowed, {}}, false};
}

// The window as a picture, read through the PNG file `scratch`.
inline QImage windowPicture(UiSession& session, const std::string& window,
                            const std::filesystem::path& scratch) {
    runCapturing({"import", "-display", session.display(), "-window", window, scratch.string()}, {},
                 std::chrono::seconds(20));
    return QImage(QString::fromStdString(scratch.string()));
}

// The accent colour, as the playhead is drawn.
inline bool isAccent(QRgb p) {
    return std::abs(qRed(p) - 8) < 30 && std::abs(qGreen(p) - 123) < 30 &&
           std::abs(qBlue(p) - 230) < 30;
}

// The playhead's stem: the leftmost column of a vertical accent run at least 45 pixels long,
// and the run's top (the head's top is the ruler's top). None when there is no such run.
struct Stem {
    int x = 0; // the stem's left pixel; the playhead time lies one pixel to its right
    int top = 0;
};
inline std::optional<Stem> findStem(const QImage& shot) {
    for (int x = 0; x < shot.width(); ++x) {
        int run = 0;
        for (int y = 0; y < shot.height(); ++y) {
            run = isAccent(shot.pixel(x, y)) ? run + 1 : 0;
            if (run >= 45) {
                // Step up past the head, which is wider than the stem and softened at its edges.
                int top = y - run + 1;
                auto headRow = [&](int row) {
                    for (int c = std::max(0, x - 5); c <= std::min(shot.width() - 1, x + 6); ++c)
                        if (isAccent(shot.pixel(c, row))) return true;
                    return false;
                };
                while (top > 0 && headRow(top - 1))
                    --top;
                return Stem{x, top};
            }
        }
    }
    return std::nullopt;
}

// A private desktop for runs of the real velmo; the test is skipped when a program is missing.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApp();
        std::string skip;
        session = UiSession::start({}, skip);
        if (!session) GTEST_SKIP() << skip;
    }

    // The window as a picture.
    QImage capture(const std::string& window) {
        return windowPicture(*session, window, shotDir.path() / "now.png");
    }

    // The text in a part of the window: enlarged, grey, and its ink made black for recognition.
    // `light` says the text is light on a dark ground (a prominent button).
    std::string textIn(const QImage& shot, QRect part, bool light, const std::string& name) {
        QImage region = shot.copy(part).convertToFormat(QImage::Format_Grayscale8);
        region = region.scaled(region.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < region.height(); ++y) {
            auto* row = region.scanLine(y);
            for (int x = 0; x < region.width(); ++x)
                row[x] = (row[x] < 190) != light ? 0 : 255;
        }
        if (auto folder = shotsFolder())
            region.save(QString::fromStdString((*folder / (name + ".png")).string()));
        return EditorModel::readText(region);
    }

    std::unique_ptr<UiSession> session;
    std::unique_ptr<ChildProcess> velmo;
    TempDir shotDir;
};

// For runs of the real velmo: polls `done` every 50 ms, events pumped, for up to `seconds`.
inline bool waitFor(const std::function<bool()>& done, double seconds = 30) {
    return pumpUntil(
        [&] {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        },
        seconds);
}

// How many windows of the program that owns `window` are mapped now (its menus included).
inline int mappedWindowsOfOwner(UiSession& session, const std::string& window) {
    std::string pid = session.xdotool({"getwindowpid", window}).output;
    pid.erase(pid.find_last_not_of(" \n") + 1);
    const std::string found = session.xdotool({"search", "--onlyvisible", "--pid", pid}).output;
    return int(std::count(found.begin(), found.end(), '\n'));
}

// Clicks `button` at a point of the window and waits for the menu it opens (one more mapped
// window of its program); a click the program missed is made again. Whether a menu showed.
inline bool openMenu(UiSession& session, const std::string& window, int x, int y, int button) {
    const int before = mappedWindowsOfOwner(session, window);
    for (int attempt = 0; attempt < 3; ++attempt) {
        session.xdotool({"windowactivate", "--sync", window});
        session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        session.xdotool({"click", std::to_string(button)});
        if (waitFor([&] { return mappedWindowsOfOwner(session, window) > before; }, 10))
            return true;
    }
    return false;
}

// Opens the take menu of the library's first card and picks its n-th item (1-based, separator
// skipped).
inline void firstCardMenuItem(UiSession& session, const std::string& window, int n) {
    EXPECT_TRUE(openMenu(session, window, 360, 230, 3)) << "no take menu";
    for (int i = 0; i < n; ++i)
        session.xdotool({"key", "Down"});
    session.xdotool({"key", "Return"});
}

// The German texts while it lives, then the English ones again.
class GermanTexts {
public:
    GermanTexts() {
        auto german = ui::loadStringTable("de");
        loaded = german.has_value();
        if (german) installStringTable(std::move(*german));
    }
    ~GermanTexts() { installStringTable({}); }
    GermanTexts(const GermanTexts&) = delete;
    GermanTexts& operator=(const GermanTexts&) = delete;
    bool loaded = false;
};

} // namespace velmo::test
