/*
 * Builds a take on disk by filling a Recording and an Edit from a TakeSpec and letting Project
 * save them, beside plain helpers that write and read whole files.
 */
#include "support/take_fixture.h"

#include <fstream>
#include <iterator>

namespace velmo::test {

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file can be read back once
    // the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path makeTake(const std::filesystem::path& library, const TakeSpec& spec) {
    const auto folder = library / spec.folder;
    std::filesystem::create_directories(folder);
    Recording r;
    r.duration = spec.duration;
    r.pixelSize = spec.pixelSize;
    r.hasCamera = spec.hasCamera;
    Edit edit;
    // Two zooms span 0 to 0.5 and 1 to 1.5, never overlapping.
    for (int i = 0; i < spec.zooms; ++i)
        edit.zooms.push_back(Zoom{.start = double(i), .end = i + 0.5, .scale = 2});
    for (int i = 0; i < spec.cuts; ++i)
        edit.cuts.push_back(Cut{.start = double(i), .end = i + 0.25});
    // Captions touch: 0 to 1, then 1 to 2.
    for (int i = 0; i < spec.captions; ++i)
        edit.captions.push_back(Caption{.start = double(i), .end = i + 1.0, .text = "line"});
    Project take(folder, r, edit);
    take.title = spec.title;
    take.save();
    return folder;
}

} // namespace velmo::test
