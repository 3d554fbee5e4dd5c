#pragma once

// An editor model on a fake clock with the fake preview player and a builder that lays out only
// the time map (no media), so model behaviour is exact and instant.

#include "editor/editor_model.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_clock.h"
#include "render/preview/fake_preview_playback.h"
#include "support/temp_dir.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmo::test {

class TestHost final : public EditorHost {
public:
    void beep() override { ++beeps; }
    void copyText(const std::string& text) override { copied = text; }
    void copyImage(const QImage& image) override { copiedImage = image; }
    void chooseSaveFile(const SaveChoice& choice,
                        std::function<void(std::optional<std::filesystem::path>)> chosen) override {
        asked.push_back(choice);
        chosen(answer);
    }
    void storeLastStyle(const Style& style) override { styles.push_back(style); }
    Style lastStyle() const override { return styles.empty() ? last : styles.back(); }

    int beeps = 0;
    std::string copied;
    QImage copiedImage;
    std::optional<std::filesystem::path> answer;
    std::vector<SaveChoice> asked;
    std::vector<Style> styles;
    Style last; // the look stored before the first handed over
};

// Lays out the preview's time map over an empty composition of the kept length. Can hold builds
// until released, and fail them.
class FakeBuilder {
public:
    CompositionBuilder::Built operator()(const EditorServices::BuildRequest& request) {
        {
            std::unique_lock lock(mutex_);
            int ticket = ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_ || released_.count(ticket); });
        }
        ++builds;
        if (failWith) throw VelmoError(*failWith);
        CompositionBuilder::Built built;
        built.map = TimeMap(request.recording->duration, request.edit.cuts, {}, {}, 0, 0);
        auto asset = std::make_shared<Composition>();
        auto* track = asset->track(asset->addTrack(Composition::Kind::video));
        track->insertEmpty(
            TimeSpan{RationalTime::zero(), RationalTime::fromSeconds(built.map->length(), 600)});
        built.asset = asset;
        built.video.renderSize = request.renderSize;
        built.audio = audio;
        return built;
    }

    std::atomic<int> builds{0};
    std::optional<std::string> failWith; // read on the worker; set before the build starts
    // The preview's audio tracks (id, kind); read on the worker, set before the build starts.
    decltype(CompositionBuilder::Built::audio) audio = {{2, "system"}, {3, "mic"}, {4, "music"}};
    // While held, the n-th build (counting from 1) waits until release(n).
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release(int ticket) {
        std::lock_guard lock(mutex_);
        released_.insert(ticket);
        changed_.notify_all();
    }
    // Waits (in real time) until n builds have started.
    void awaitArrived(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= n; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int arrived_ = 0;
    std::set<int> released_;
};

inline Recording testRecording(double duration = 30) {
    Recording r;
    r.duration = duration;
    r.pixelSize = {1920, 1080};
    return r;
}

// A take folder with project.json.
inline Project::Ptr makeProject(const std::filesystem::path& folder,
                                Recording recording = testRecording(), Edit edit = {}) {
    std::filesystem::create_directories(folder);
    auto project = std::make_shared<Project>(folder, std::move(recording), std::move(edit));
    project->save();
    return project;
}

// Opens a take and runs the loop until that has ended: the model, or the error's text.
inline std::pair<std::shared_ptr<EditorModel>, std::string>
openModel(EventLoop& loop, Project::Ptr project, EditorServices services,
          std::unique_ptr<PreviewPlayback> player) {
    std::shared_ptr<EditorModel> model;
    std::string error;
    bool done = false;
    EditorModel::open(std::move(project), services, std::move(player),
                      [&](std::shared_ptr<EditorModel> m, std::exception_ptr e) {
                          done = true;
                          model = std::move(m);
                          try {
                              if (e) std::rethrow_exception(e);
                          } catch (const std::exception& x) {
                              error = x.what();
                          }
                      });
    loop.runUntil([&] { return done; }, 60);
    return {model, error};
}

class EditorTest : public ::testing::Test {
protected:
    EditorServices services() {
        return EditorServices{
            loop, clock, host,
            [b = builder](const EditorServices::BuildRequest& r) { return (*b)(r); }, peaks};
    }

    // Opens the take with the fake player and builder: the model, or the error's text.
    std::pair<std::shared_ptr<EditorModel>, std::string> tryOpen(Project::Ptr project) {
        auto fake = std::make_unique<FakePreviewPlayback>(loop, clock);
        FakePreviewPlayback* raw = fake.get();
        auto opened = openModel(loop, std::move(project), services(), std::move(fake));
        if (opened.first) player = raw;
        return opened;
    }
    std::shared_ptr<EditorModel> open(Project::Ptr project) {
        auto [model, error] = tryOpen(std::move(project));
        EXPECT_TRUE(model) << error;
        run();
        return model;
    }
    // Runs the loop until nothing is due within `seconds` of fake time.
    void run(double seconds = 0) { loop.runFor(seconds); }

    FakeClock clock;
    EventLoop loop{clock};
    TestHost host;
    std::shared_ptr<FakeBuilder> builder = std::make_shared<FakeBuilder>();
    TempDir dir;
    FakePreviewPlayback* player = nullptr; // owned by the model
    EditorServices::Peaks peaks;
};

} // namespace velmo::test
