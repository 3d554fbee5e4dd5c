// Every writer of a file at a place the user chose, against every hostile destination: refused
// before any work with a sentence of ours, the library unchanged, nothing left behind.

#include "app/automations.h"
#include "app/cli_run.h"
#include "editor/editor_fixture.h"
#include "render/composition/exporter.h"
#include "support/bind_mount.h"
#include "support/export_take.h"
#include "support/media_fixture.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "tools/music_library.h"
#include "tools/production_tools.h"
#include "ui/editor/export_job.h"
#include "ui/inspector/saved_looks.h"

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Every entry below `root` with what it is: a file's bytes, a link's target, or its type.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Keyed by relative path, so comparing two snapshots shows an added, removed or altered entry
    // alike.
    std::map<std::string, std::string> entries;
    // The iterator doesn't descend into linked folders by default, so "lib/Delta take" is one link
    // entry and its files are recorded once, under "elsewhere".
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = it->path().lexically_relative(root);
        // Compares the first path component only. The commands write their output here between the
        // two snapshots, which would otherwise differ.
        if (*rel.begin() == "cli") continue; // the command line's captured output
        // lstat describes a link itself; stat would report its target, and a link replaced by a
        // copy of the same bytes would go unnoticed.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        // Folders carry their permission bits, so a changed mode counts as a difference. A pipe is
        // named by type alone, because reading one with no writer would block.
        std::string what = "other";
        if (S_ISLNK(st.st_mode))
            what = "link " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode))
            what = test::readText(it->path());
        else if (S_ISDIR(st.st_mode))
            what = "folder " + std::to_string(st.st_mode & 07777);
        else if (S_ISFIFO(st.st_mode))
            what = "fifo";
        entries[rel.string()] = what;
    }
    return entries;
}

// Builds one scratch tree with two full takes in the library, one take linked into it, two that
// live outside it and a folder without write permission. The helpers turn each way of failing into
// a plain string, where an empty one means the writer raised no complaint.
class WriterDestinations : public test::EditorTest {
protected:
    void SetUp() override {
        // A skip here leaves the folders unmade, yet TearDown still runs.
        if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        for (const fs::path& folder : {alpha, beta}) {
            const auto take = test::makeExportTake(folder);
            Project project(take.folder, take.recording, take.edit);
            // The automation export writer below names its file "Alpha.mp4" after this title.
            project.title = folder == alpha ? "Alpha" : "Beta";
            Edit edit = take.edit;
            // Gives the subtitle writers a caption to work with.
            edit.captions.push_back(Caption{Uuid::random(), 0.2, 1.0, "Hello", std::nullopt});
            project.setEdit(edit);
            // The test and the editor both load the take from disk, so the caption must be saved
            // first.
            project.save();
        }
        // Takes the library reaches through a link, and takes that live elsewhere: one opened by
        // path, one whose recording was cut short.
        test::makeTake(elsewhere, {"Delta take", std::string("Delta"), 2.0, {320, 240}});
        // Plain text stands in for a movie: the snapshot compares bytes, and a refusal is due
        // before anything decodes them.
        test::writeText(elsewhere / "Delta take" / "screen.mov", "delta movie");
        fs::create_directory_symlink(elsewhere / "Delta take", library / "Delta take");
        test::makeTake(elsewhere, {"Gamma take", std::string("Gamma"), 2.0, {320, 240}});
        test::writeText(elsewhere / "Gamma take" / "screen.mov", "gamma movie");
        // Made by hand without a project file: the recording and its lock are all that mark this
        // folder as a take.
        fs::create_directories(elsewhere / "Cut short");
        test::writeText(elsewhere / "Cut short" / "screen.mov", "cut short");
        test::writeText(elsewhere / "Cut short" / ".recording.lock", "");
        test::writeText(library / "index.json", "{}"); // a file the library holds itself
        fs::create_directories(out);
        fs::create_directories(readOnly);
        // Replaces the whole mode. Read and execute stay, because the snapshot has to list this
        // folder; without write, no entry can be created in it.
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        fs::create_directories(dir / "cli");
        fs::create_directories(dir / "runtime");
        // The XDG base directory specification asks for a runtime folder that only its owner can
        // use, mode 0700.
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        model = open(Project::load(alpha));
    }
    void TearDown() override {
        std::error_code ec;
        // Anything left inside could not be deleted while the folder is read-only. The error code
        // overload keeps a skipped test, where the folder was never made, from throwing.
        fs::permissions(readOnly, fs::perms::owner_all, ec);
    }
    std::vector<std::string> env() const {
        // Used both for the commands and, through ScopedEnv, for the writers called in this
        // process, so they all look at the same library.
        return {"VELMO_LIBRARY=" + library.string(),
                "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                "XDG_DATA_HOME=" + (dir / "data").string(),
                "HOME=" + (dir / "home").string(),
                "QT_QPA_PLATFORM=offscreen",
                "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    }
    // What the command said on failure, without the program's name.
    std::string cli(const std::vector<std::string>& args) {
        const auto r = test::runCli(args, env(), dir / "cli");
        // Success gives the same empty string as refusal() does, and no expected phrase is found
        // in it, so a write that went through fails the test.
        if (r.status == 0) return "";
        std::string err = r.err;
        // rfind with position 0 is a prefix test; the 7 characters erased are the length of
        // "velmo: ".
        if (err.rfind("velmo: ", 0) == 0) err.erase(0, 7);
        while (!err.empty() && err.back() == '\n')
            err.pop_back();
        return err;
    }
    // Catches VelmoError alone. Another exception, such as a bare filesystem_error, escapes and
    // fails the test, since its text is not a sentence of ours.
    template <typename F> static std::string refusal(F&& write) {
        try {
            write();
        } catch (const VelmoError& e) {
            return e.what();
        }
        return "";
    }

    // Members are initialised in the order declared, so library has to stay ahead of alpha and
    // beta, which are built from it.
    fs::path library = dir / "lib";
    fs::path alpha = library / "Alpha take";
    fs::path beta = library / "Beta take";
    fs::path out = dir / "out";
    fs::path readOnly = dir / "read-only";
    fs::path elsewhere = dir / "elsewhere";
    std::shared_ptr<EditorModel> model;
};

// One way of writing a file. The flags describe its normal behaviour and decide which cases apply
// to it. Entries are filled by position, so the order of the fields matters.
struct Writer {
    std::string name;
    // The name it writes under: empty when the user gives the whole path.
    std::string file;
    bool replaces = true;     // an existing file is replaced, not kept beside a free name
    bool makesFolder = false; // a missing folder is made
    std::function<std::string(const fs::path& to)> write; // the sentence shown, or "(beep)"
};

// One hostile destination. make prepares it and returns the path to hand to the writer; it runs
// before the first snapshot, so what it creates belongs to the expected state.
struct Case {
    std::string name;
    std::function<fs::path(const fs::path& out, const std::string& file)> make;
    std::vector<std::string> said; // one of these is part of the sentence
    bool anyPath = false;          // only for writers that take a whole path
    bool replacedOnly = false;     // only for writers that replace what is there
    // For a destination whose folder doesn't exist; skipped for writers that make the folder.
    bool missingFolder = false;
    std::function<void()> undo = {}; // what make did that removing the scratch folder can't
};

// Runs each writer against each case that applies to it. A round prepares the destination, takes a
// snapshot, writes, checks the sentence, compares the snapshot and clears up.
TEST_F(WriterDestinations, AreRefusedBeforeWorkAndChangeNothing) {
    const test::ScopedEnv scoped(env());
    int encoded = 0;
    const Project::Ptr take = Project::load(alpha);
    const std::vector<Writer> writers = {
        {"movie (command line)", "", true, false,
         [&](const fs::path& to) {
             return cli({"export", alpha.string(), "--preset", "small", "--out", to.string()});
         }},
        {"ProRes layers", "", true, false,
         [&](const fs::path& to) {
             return refusal([&] {
                 RenderScene scene;
                 scene.edit = take->edit();
                 scene.recording = take->recording;
                 scene.cursorOnly = true;
                 Exporter::exportMovie(*take, scene,
                                       {.to = to, .shortSide = 360, .fps = 30, .alpha = true});
             });
         }},
        {"GIF", "", true, false,
         [&](const fs::path& to) {
             return refusal(
                 [&] { ProductionTools::gif(alpha / "screen.mov", to, 10, 160, [](double) {}); });
         }},
        {"subtitles (command line)", "", true, false,
         [&](const fs::path& to) {
             return cli({"subtitles", alpha.string(), "--out", to});
         }},
        {"subtitles (editor)", "", true, false,
         [&](const fs::path& to) {
             // The destination is set before the call, and the error is read only after run().
             host.answer = to;
             model->saveSubtitles(false);
             run();
             return model->transcriptionError().value_or("");
         }},
        {"saved frame", "", true, false,
         [&](const fs::path& to) {
             // The host is shared by all the cases, so its beeps are counted from here rather than
             // from zero.
             const int before = host.beeps;
             host.answer = to;
             model->saveFrame();
             run();
             return host.beeps > before ? std::string("(beep)") : std::string();
         }},
        {"subtitles beside the movie", "Demo.srt", true, false,
         [&](const fs::path& to) {
             return refusal([&] {
                 ui::ExportOrder order;
                 // The order names the movie, not the subtitles: for "Demo.srt" it asks for
                 // "Demo.mp4". With a link or pipe at "Demo.srt" the movie's own place is free, so
                 // the obstacle is the subtitles' path alone.
                 order.destination = fs::path(to).replace_extension(".mp4");
                 order.folder = FolderHandle::open(alpha);
                 order.recording = take->recording;
                 order.edit = take->edit();
                 order.subtitles = "1\n00:00:00,200 --> 00:00:01,000\nHello\n";
                 Flag cancelled;
                 ui::ExportJob::run(
                     order, ui::ExportEngine::standard(), [](double) {}, cancelled);
             });
         }},
        {"saved look", "looks.json", true, true,
         [&](const fs::path& to) {
             // Takes the folder; the file name is not passed, so it has to match the "looks.json"
             // given above.
             ui::SavedLooks looks{Looks(to.parent_path())};
             return looks.save("Mine", Style{}).value_or("");
         }},
        {"music cache", "calm.m4a", true, true,
         [&](const fs::path& to) {
             return refusal([&] {
                 MusicLibrary::Track track;
                 // The id has to match the "calm.m4a" given above, or the obstacle would sit at a
                 // path this writer doesn't use.
                 track.id = "calm";
                 MusicLibrary::file(track, to.parent_path(),
                                    [&](const fs::path&, const AudioData&) { ++encoded; });
             });
         }},
        {"automation export", "Alpha.mp4", false, false,
         [&](const fs::path& to) {
             Automation automation;
             automation.exportMovie = true;
             automation.preset = "small";
             // Only the folder is passed on; the file name comes from the writer itself.
             automation.folder = to.parent_path().string();
             const auto problems =
                 Automations::publish(*take, automation, [](const std::string&) {});
             return problems.empty() ? std::string() : problems.front();
         }},
    };

    const std::vector<std::string> takes = {"belongs to a take"};
    const std::vector<std::string> notRegular = {"is not a regular file"};
    auto at = [](const fs::path& to) {
        // Ignores the scratch folder and file name, so these cases suit only writers that take a
        // whole path. The target is captured by value because the returned function outlives this
        // call.
        return [to](const fs::path&, const std::string&) { return to; };
    };
    auto link = [](const fs::path& target) {
        return [target](const fs::path& folder, const std::string& file) {
            fs::create_symlink(target, folder / file);
            return folder / file;
        };
    };
    auto hardLink = [](const fs::path& target) {
        return [target](const fs::path& folder, const std::string& file) {
            // A second name for the same file, with no target to follow: the path alone doesn't
            // show that it belongs to a take.
            fs::create_hard_link(target, folder / file);
            return folder / file;
        };
    };
    // After the phrases come anyPath, replacedOnly, missingFolder and undo, by position.
    std::vector<Case> cases = {
        {"same take's project", at(alpha / "project.json"), takes, true},
        {"same take's recording", at(alpha / "screen.mov"), takes, true},
        {"same take's music", at(alpha / "music.m4a"), takes, true},
        {"other take's recording", at(beta / "screen.mov"), takes, true},
        {"other take's project", at(beta / "project.json"), takes, true},
        {"other take's transcript to be", at(beta / "transcript.json"), takes, true},
        {"other take through a linked folder",
         [&](const fs::path& folder, const std::string&) {
             // On disk, "beta/.." is the library, so the path ends at Beta take's recording.
             // Shortened as text, it would name "case/Beta take/screen.mov", which doesn't exist
             // and looks harmless.
             fs::create_directory_symlink(beta, folder / "beta");
             return folder / "beta" / ".." / beta.filename() / "screen.mov";
         },
         takes, true},
        {"linked take folder's project", at(library / "Delta take" / "project.json"), takes, true},
        {"linked take folder's recording", at(library / "Delta take" / "screen.mov"), takes, true},
        {"take outside the library", at(elsewhere / "Gamma take" / "screen.mov"), takes, true},
        {"take outside the library, its project", at(elsewhere / "Gamma take" / "project.json"),
         takes, true},
        {"cut-short recording outside the library", at(elsewhere / "Cut short" / "screen.mov"),
         takes, true},
        {"the library's own file", at(library / "index.json"), takes, true, true},
        {"empty name", at(""), {"Say a file name"}, true},
        {"device", at("/dev/null"), notRegular, true, true},
        {"link to the same take's project", link(alpha / "project.json"), takes},
        {"link to the other take's recording", link(beta / "screen.mov"), takes},
        {"hard link to the same take's recording", hardLink(alpha / "screen.mov"), takes},
        {"hard link to the other take's project", hardLink(beta / "project.json"), takes},
        {"link to a device", link("/dev/null"), notRegular, false, true},
        {"pipe",
         [](const fs::path& folder, const std::string& file) {
             ::mkfifo((folder / file).c_str(), 0600);
             // Opening a pipe for writing normally blocks until someone reads it, so a writer that
             // opened it before checking could hang the test.
             return folder / file;
         },
         notRegular, false, true},
        {"folder",
         [](const fs::path& folder, const std::string& file) {
             fs::create_directory(folder / file);
             return folder / file;
         },
         notRegular, false, true},
        {"missing folder",
         [](const fs::path& folder, const std::string& file) { return folder / "missing" / file; },
         {"doesn't exist", "There's no folder"},
         false,
         false,
         true},
    };
    // The same file through two paths: a bind mount shows no link and no second link count.
    std::unique_ptr<test::BindMount> bound;
    // Where mounting isn't permitted, the case is left out rather than failed.
    if (test::BindMount::allowed())
        cases.push_back({"bind of the other take's recording",
                         [&](const fs::path& folder, const std::string& file) {
                             // A file can only be bound over an existing one, so an empty file is
                             // made to mount on.
                             test::writeText(folder / file, "");
                             bound = std::make_unique<test::BindMount>(beta / "screen.mov",
                                                                       folder / file);
                             // EXPECT rather than ASSERT, which returns without a value and can't
                             // be used in a function that returns a path.
                             EXPECT_TRUE(bound->mounted()) << bound->why();
                             return folder / file;
                         },
                         takes, false, false, false, [&] { bound.reset(); }});
    // Root is not held back by permission bits, so the folder would not be read-only for it.
    if (::geteuid() != 0)
        cases.push_back({"read-only folder",
                         [&](const fs::path&, const std::string& file) { return readOnly / file; },
                         {"isn't allowed to write"}});

    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            // For example, "device" needs a writer that takes a whole path and replaces files,
            // "pipe" skips the automation export, and "missing folder" skips the saved look and
            // the music cache.
            if ((c.anyPath && !w.file.empty()) || (c.replacedOnly && !w.replaces) ||
                (c.missingFolder && w.makesFolder))
                continue;
            SCOPED_TRACE(w.name + " × " + c.name);
            const fs::path scratch = out / "case";
            fs::create_directories(scratch);
            const std::string file = w.file.empty() ? "Demo.out" : w.file;
            const fs::path to = c.make(scratch, file);
            // Taken after make and before the write, so the prepared link, pipe or mount is not
            // counted as a change.
            const auto before = snapshot(dir.path());
            const std::string said = w.write(to);
            // A beep carries no words to check. An empty answer is still checked, and fails.
            if (said != "(beep)") {
                bool named = false;
                for (const std::string& phrase : c.said)
                    named = named || said.find(phrase) != std::string::npos;
                EXPECT_TRUE(named) << "said: “" << said << "”";
            }
            // The program names the looks' file itself: no other name can be chosen for it.
            if (w.name == "saved look") {
                EXPECT_EQ(said.find("Choose another name"), std::string::npos) << said;
            }
            // Covers the whole scratch tree except "cli", so a change to a take, a stray temporary
            // file or a new folder shows up here.
            EXPECT_EQ(snapshot(dir.path()), before);
            // Has to come before the removal: a file that is still a mount point can't be deleted.
            if (c.undo) c.undo();
            // Deletes links themselves and not what they point to, so the takes survive for the
            // next round.
            fs::remove_all(scratch);
        }
    }
    // Counts over all the music cache cases: the callback that would produce the track must not
    // have run even once.
    EXPECT_EQ(encoded, 0);
}

} // namespace
} // namespace velmo
