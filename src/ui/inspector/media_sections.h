#pragma once

// The parts of the Media tab, in their order: the camera, then the sound desk with the music bed
// and the voice cleanup.
//
// Threads: main thread.

#include "ui/inspector/inspector_context.h"

namespace velmo::ui {

class RowColumn;

void buildCamera(InspectorContext& context, RowColumn& column);
void buildAudio(InspectorContext& context, RowColumn& column);
void buildMusic(InspectorContext& context, RowColumn& column);
void buildVoiceCleanup(InspectorContext& context, RowColumn& column);

} // namespace velmo::ui
