#pragma once

// The caption look of the take as the captions panel edits it: visibility, box, place, the ready
// looks, the spoken-word highlight, motion, face, alignment, colours and size, then the row that
// saves subtitle files and offers a new transcription.
//
// Threads: main thread.

#include "editor/editor_model.h"

#include <functional>
#include <memory>

namespace velmo::ui {

class RowColumn;

// `transcribeAgain` asks before replacing every line with a new transcription.
RowColumn* makeCaptionStyle(std::shared_ptr<EditorModel> model,
                            std::function<void()> transcribeAgain);

} // namespace velmo::ui
