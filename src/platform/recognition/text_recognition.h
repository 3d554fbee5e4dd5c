#pragma once

// Text recognition in still pictures (the frame under the playhead), on this computer.
//
// Threads: any; calls share nothing, so several may run at once.

#include "platform/media/image_buffer.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmo {

struct TextRecognitionOptions {
    std::string language = "eng";     // the language data's name
    std::filesystem::path dataFolder; // empty: where the system keeps the language data
};

// The lines of text in a picture, in reading order, each trimmed; empty lines are left out.
// Never fails: a picture that can't be read gives no lines, and so does missing language data
// (logged once per call, naming the package that brings it).
std::vector<std::string> recognizeTextLines(const BgraView& image,
                                            const TextRecognitionOptions& options = {});

} // namespace velmo
