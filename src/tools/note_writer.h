#pragma once

// Drafts with the on-device language model: a take's title, summary and chapters from its
// stamped transcript, and a short spoken script from a recording topic. It also says, in a
// sentence for the user, why the model cannot be used. Every draft is for the user to review.
//
// Holds no session, history or cache: each draft opens a new session and sends one prompt.
// Threads: any thread; the drafts block, so callers run them off the main thread.

#include "model/recording_metadata.h"
#include "platform/recognition/language_model.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace velmo {

class NoteWriter {
public:
    // The longest recording topic, in user-perceived characters after trimming.
    static constexpr std::size_t kTopicLimit = 2000;

    struct Metadata {
        std::string title;
        RecordingMetadata metadata;
    };

    // On the platform's model, or on `model` (empty: the platform's).
    NoteWriter();
    explicit NoteWriter(std::shared_ptr<LanguageModel> model);

    // Nothing when the model can be used, else why not.
    std::optional<std::string> unavailableReason() const;
    static std::string reasonFor(LanguageModel::Availability availability);

    // A title, summary and chapters from a stamped transcript of at most kDraftTranscriptLimit
    // characters. Throws VelmoError: an empty or too long transcript, an unusable model (checked
    // in that order), or the model's own failure.
    Metadata metadata(const std::string& transcript) const;

    // A spoken script from a topic, trimmed first. Throws VelmoError: an empty or too long topic,
    // an unusable model (in that order), or the model's own failure.
    std::string draft(const std::string& topic) const;

private:
    void requireModel() const;

    std::shared_ptr<LanguageModel> model_;
};

} // namespace velmo
