// A take's files are opened only through the file layer (openBeneath below the take's open
// folder). This reads every source file and finds the ways code opens a file by path: the
// system's open calls, file streams, QFile, copies, FFmpeg's own opening, a file read by path,
// a folder opened by path, and a path made by joining one of a take's file names or a name from
// its document to a folder. Each must be in the file layer or listed below with why it is not a
// take's file; anything else fails naming file:line. A listed line that no longer exists fails
// too, so the list only shrinks with the code.

#include "test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// One way of opening a file. The text in what completes the failure message after file and line
// number, and pattern is searched for anywhere in a single line, so a call broken before its
// opening parenthesis is not joined up first.
struct Kind {
    const char* what;
    std::regex pattern;
};

// The patterns sit in a function-local static, so they are compiled once, on the first call,
// although the test asks for them on every source line. They tell close spellings apart: the first
// wants the start of the line or a character that is neither a word character nor a colon before
// ::open, so "= ::open(" matches and "FolderHandle::open(" is left to the folder kind. The
// RegularFile pattern takes one argument without comma or parentheses, so RegularFile(path)
// matches and RegularFile(folder, name) does not. A line may match several kinds.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> list = {
        {"opens by path", std::regex(R"((^|[^\w:])::open\s*\()")},
        {"opens relative to a folder without the file layer", std::regex(R"(::openat2?\s*\()")},
        {"opens a C stream", std::regex(R"(\bfopen\s*\()")},
        {"opens a file stream", std::regex(R"(std::(i|o|)fstream\b)")},
        {"uses QFile", std::regex(R"(\bQFile\b)")},
        {"copies by path", std::regex(R"((copy_file|fs::copy|std::filesystem::copy)\s*\()")},
        {"lets FFmpeg open a path", std::regex(R"(avformat_open_input\s*\()")},
        {"reads a file by path", std::regex(R"(\bRegularFile\s*\w*\s*\(\s*[^,()]*\))")},
        {"reads a document by path", std::regex(R"((readDocument|readFile)\s*\([^,()]*/)")},
        {"opens a folder by path", std::regex(R"(FolderHandle::open(Own|Entry)?\s*\()")},
        {"names a take's file by path",
         std::regex(
             R"(/\s*"(screen\.mov|camera\.mov|voice-clean\.m4a|project\.json|progress\.json|)"
             R"(transcript\.json|sequence\.json|cursors|sources)[/"])")},
        {"names a file of a take's document by path",
         std::regex(R"(/\s*[\w.>()*-]*(\.|->)file\b)")},
    };
    // A reference into the static list stays valid for the rest of the program, so callers may
    // hold on to it.
    return list;
}

// The file layer itself: the one function and what opens folders and files through it.
const std::set<std::string> kFileLayer = {
    "model/open_beneath.h",    "model/open_beneath.cpp", "model/folder_handle.h",
    "model/folder_handle.cpp", "model/regular_file.h",   "model/regular_file.cpp",
};

// One permitted line, recognised by its file and a piece of its text, not by a line number, so
// edits elsewhere in the file don't disturb it. The kind isn't part of the entry: a line that
// matches two patterns is excused for both by the same entry, and one entry may cover several
// lines of its file.
struct Allowed {
    // Relative to src and compared as a whole string, so moving or renaming the file means
    // changing the entry as well.
    const char* file;
    // Plain text, not a pattern; spacing and quotes must agree with the source. It has to be long
    // enough to single out the intended line: "openEntry(folder_)" and "openEntry(folder)" stay
    // apart only through the closing parenthesis.
    const char* fragment; // a piece of the line
    // For the reader of the list alone; the test neither checks nor prints it.
    const char* why;
};

// Opening by path that reaches no take's file, each with the reason.
const Allowed kAllowed[] = {
    // Files that are not a take's.
    {"model/file_mode.cpp", "std::fopen(\"/proc/self/status\"", "the process's own status"},
    {"model/json.cpp", "::open(parent.empty()", "the folder of a settings or look file"},
    {"model/json.cpp", "readAll(RegularFile(path), path", "settings, looks and program files"},
    {"model/looks.cpp", "fs::copy_file(picture, copy", "a picture the user chose for a look"},
    {"ui/kit/string_tables.cpp", "#include <QFile>", "the program's string tables"},
    {"ui/kit/string_tables.cpp", "QFile::exists(tableFile(code))", "the program's string tables"},
    {"ui/kit/string_tables.cpp", "QFile file(tableFile(code))", "the program's string tables"},
    {"platform/desktop/desktop_appearance.cpp", "std::ifstream in(file)", "desktop settings"},
    {"platform/desktop/desktop_picture.cpp", "std::ifstream in(file, std::ios::binary)",
     "the desktop's wallpaper"},
    {"platform/desktop/file_chooser_portal.cpp", "std::ifstream in(portalFile)",
     "the desktop portal's settings"},
    {"platform/desktop/instance_link.cpp", "::open((folder / kLockFile)", "the runtime folder"},
    {"platform/desktop/instance_link.cpp", "Fd at(::open(folder.c_str()", "the runtime folder"},
    {"platform/files/paths.cpp", "std::ifstream in(xdgConfigHome()", "the user's folder names"},
    {"platform/files/settings.cpp", "const int at = ::open(folder.c_str()", "the settings folder"},
    {"platform/files/scratch_folder.cpp", "FolderHandle::open(cache)", "the private cache"},
    {"platform/files/scratch_folder.cpp", "::openat(at.fd(), \".\", O_TMPFILE",
     "the private scratch folder"},
    {"platform/files/scratch_folder.cpp", "::openat(at.fd(), name.c_str(), O_CREAT | O_EXCL",
     "the private scratch folder"},
    {"platform/files/trash.cpp", "Folder(::openat(at, name, flags))", "the desktop's trash"},
    {"platform/files/trash.cpp", "::openat(info.fd(), infoName.c_str()", "the desktop's trash"},
    {"platform/files/file_placement.cpp", "FolderHandle::open(to.parent_path())",
     "an export's destination folder"},
    {"platform/files/export_temporaries.cpp", "FolderHandle::open(path.parent_path())",
     "an export's destination folder"},
    {"platform/files/export_temporaries.cpp", "::open(path.c_str(), O_RDONLY | O_NONBLOCK",
     "a hidden export file in a destination folder"},
    {"platform/files/file_destination.cpp", "isThere(folder / \"project.json\")",
     "whether a destination lies in a take, never opened"},
    {"platform/ffmpeg/media_input.cpp", "return ::open(file.path().c_str(), kFlags)",
     "a file the user named; a take's goes through openBeneath"},
    {"platform/ffmpeg/media_input.cpp", "avformat_open_input(&raw, path_.c_str()",
     "reads through our descriptor; the name only hints at the format"},
    {"platform/ffmpeg/movie_writer.cpp", "FolderHandle::open(dest.parent_path())",
     "a destination the caller named"},
    {"platform/v4l2/camera_reader.cpp", "avformat_open_input(&av_->input, url.c_str()",
     "a camera device"},
    {"platform/v4l2/v4l2_cameras.cpp", "::open(path.c_str(), O_RDWR", "a camera device"},
    {"platform/capture/setup_checks.cpp", "::open(entry.path().c_str()", "a camera device"},
    {"app/render_test.cpp", "::open(from.c_str()", "the self-test's input and its own folder"},
    {"app/render_test.cpp", "::open(to.c_str()", "the self-test's own folder"},
    {"app/render_test.cpp", "folder / \"screen.mov\", Interrupts", "the self-test's own folder"},
    {"app/render_test.cpp", "aboutInput(e.what(), folder / \"screen.mov\"", "a sentence"},
    {"app/render_test.cpp", "FolderHandle::openOwn(folder)", "the self-test's own folder"},
    {"render/scene/picture_file.cpp", "readPicture(RegularFile(path))",
     "logos, backgrounds and pictures the user chose"},
    {"render/composition/export_name.cpp", "FolderHandle::open(folder)",
     "an export's destination folder"},
    {"render/composition/exporter.cpp", "FolderHandle::open(folder), \".velmo-export-",
     "an export's destination folder"},
    {"render/composition/new_take_folder.cpp", "FolderHandle::open(library)",
     "the library, where a take folder is made"},
    {"model/project_library.cpp", "FolderHandle::open(library)",
     "the library, where a take folder is made"},
    {"model/project.cpp", "FolderHandle::openEntry(folder_)",
     "the take, opened once for its handle's life"},
    {"model/project.cpp", "FolderHandle::openEntry(folder)", "the take, opened to be read"},
    {"model/project_recovery.cpp", "FolderHandle::openOwn(found)",
     "an interrupted take, opened once for its recovery"},
    {"capture/recorder_setup.cpp", "FolderHandle::openOwn(*s.folder)",
     "the new take, opened once for its recording"},
    {"model/project.cpp", "FolderHandle::open(folder_.parent_path())",
     "the library, where a duplicate is made"},
    {"tools/gif_export.cpp", "FolderHandle::open(to.parent_path())",
     "an export's destination folder"},
    // A take's path, never opened by it.
    {"model/project_library.cpp", "entries[i].folder / \"project.json\"",
     "whether a folder that didn't load holds a take, for the library's list"},
    {"app/cli_take.cpp", "fs::symlink_status(folder / \"project.json\"",
     "whether a name is a take, before it is loaded through its folder"},
    {"app/cli_take.cpp", "fs::exists(folder / \"project.json\"",
     "whether a path is a take, before it is loaded through its folder"},
    {"model/project_recovery.cpp", "isThere(folder / \"screen.mov\")",
     "whether a folder holds an interrupted take, before it is opened"},
    {"app/automations.cpp", "take.folder() / \"screen.mov\"", "handed to the user's script"},
    {"ui/library/take_menu.cpp", "take->folder() / \"sources\"", "shown in the file manager"},
    {"model/project.cpp", "folder_ / \"voice-clean.m4a\"", "named to the caller, never opened"},
    {"editor/editor_media.cpp", "RegularFile chosen(file)", "a file the user chose"},
    {"render/composition/sequence.cpp", "FolderHandle::open(realLibrary)",
     "the library, to open a clip's take below it one name at a time"},
    {"render/composition/sequence.cpp", "work / \"screen.mov\"",
     "the joined movie's name; written through the work folder's handle"},
    {"tools/voice_cleanup.cpp", "folder.path() / \"voice-clean.m4a\"",
     "the cleaned voice's name; written through the take's folder handle"},
    // Files the program makes in a take, through the take's folder or with their own checks.
    {"model/take_lock.cpp", "::openat(at, name, O_RDONLY", "the take's lock file"},
    {"model/take_lock.cpp", "TakeLock(FolderHandle::open(folder))", "a take the caller named"},
};

// The line without a comment after "//" (none of the patterns needs one inside a string).
std::string code(const std::string& line) {
    // Each line is taken by itself, so text inside a block comment is still searched. For "run();
    // // was fopen(p)" only "run(); " is left and the stream pattern finds nothing.
    const auto comment = line.find("//");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

// Checks the list in both directions in one pass. Every match of a pattern in the sources needs an
// entry in kAllowed, and each entry that excuses a match is ticked off in used; what is still
// unticked after the walk is reported as stale.
TEST(TakeFileAccess, OnlyTheFileLayerOpensAFileOfATakeByPath) {
    // Only src is walked, so the tests, this one included, may open files by path. It is also the
    // folder that the paths in kFileLayer and kAllowed are relative to.
    const fs::path root = fs::path(VELMO_SOURCE_DIR) / "src";
    // One flag for each entry of kAllowed under the same index; the loop at the end relies on
    // that.
    std::vector<bool> used(std::size(kAllowed), false);
    int scanned = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        // Other suffixes are passed over, so a source file with a new one, such as .cc, would need
        // adding here to be searched.
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const std::string file = fs::relative(entry.path(), root).string();
        // Matched by exact relative path, not by folder: a new file of the layer is searched like
        // any other until it is added to kFileLayer. Skipping happens before the count, so these
        // files don't add to scanned.
        if (kFileLayer.count(file)) continue;
        ++scanned;
        std::ifstream in(entry.path());
        std::string line;
        // Counts from 1, as editors do, so the reported file:line can be jumped to directly.
        for (int number = 1; std::getline(in, line); ++number) {
            // Patterns see the line without its comment, while the fragments below and the failure
            // message use the whole line.
            const std::string text = code(line);
            // All kinds are tried even after one matched, so a line with two unlisted ways of
            // opening gives two failures, each with its own wording.
            for (const Kind& kind : kinds()) {
                if (!std::regex_search(text, kind.pattern)) continue;
                // Starts afresh for each kind. The entries are looked through only after a pattern
                // matched, so a fragment that survives merely in a comment doesn't count as used.
                bool allowed = false;
                // Runs on after the first hit on purpose: when two entries fit the same line, both
                // must be marked, or the second would be reported as no longer in the code.
                for (std::size_t i = 0; i < std::size(kAllowed); ++i)
                    if (file == kAllowed[i].file && line.find(kAllowed[i].fragment) != line.npos)
                        allowed = used[i] = true;
                // Records the failure without leaving the test, so a single run names every
                // unlisted line, not just the first.
                if (!allowed)
                    ADD_FAILURE() << file << ":" << number << " " << kind.what
                                  << ": open a take's file through openBeneath below its folder "
                                     "handle, or list why it isn't a take's\n    "
                                  << line;
            }
        }
    }
    // Guards against passing because hardly anything was read, for instance when the root points
    // at the wrong tree. At least 101 files outside the file layer must have been searched.
    EXPECT_GT(scanned, 100) << "the scan found too few sources to be right";
    // An entry is stale when its file is gone, its fragment changed, or its line no longer matches
    // any pattern. Such an entry must be removed or adjusted, otherwise it could later excuse a
    // new line that happens to contain the same text.
    for (std::size_t i = 0; i < std::size(kAllowed); ++i)
        EXPECT_TRUE(used[i]) << "listed, but no longer in the code: " << kAllowed[i].file << ": "
                             << kAllowed[i].fragment;
}

} // namespace
} // namespace velmo
