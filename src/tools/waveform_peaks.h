#pragma once

// The loudness peaks the timeline's waveform lane draws: every sound track of a file mixed into
// one, `perSecond` peaks per second of audio, scaled so the loudest is 1.
//
// Threads: stateless; call from a worker thread.

#include "model/flag.h"
#include "platform/media/media_file.h"

#include <filesystem>
#include <vector>

namespace velmo {

// One value from 0 to 1 per bucket of 8000 / perSecond samples at 8 kHz (integer division); an
// incomplete last bucket is dropped. A file without sound gives an empty list; silence gives
// zeros. A read that fails part-way ends the list there. Throws VelmoError when the file can't be
// opened, Cancelled when `cancelled` is set (checked between chunks), std::invalid_argument when
// perSecond is outside 1…8000. `chunkFrames` only changes how much is read at a time.
std::vector<float> waveformPeaks(const MediaFile& file, int perSecond,
                                 const Flag* cancelled = nullptr, int chunkFrames = 4096);

} // namespace velmo
