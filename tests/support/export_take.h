#pragma once

// A small generated take with every timing element: cuts, a speed piece, a freeze, a zoom, an
// intro card, labelled screen sound and music.

#include "model/edit.h"
#include "model/recording.h"
#include "render/scene/render_scene.h"

#include <filesystem>

namespace velmo::test {

struct ExportTake {
    std::filesystem::path folder;
    Recording recording;
    Edit edit;
    RenderScene scene() const;
};

// Writes screen.mov (640 × 400, 60 fps, 2 s, two tone tracks) and music.m4a into `folder`.
ExportTake makeExportTake(const std::filesystem::path& folder);

} // namespace velmo::test
