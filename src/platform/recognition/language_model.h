#pragma once

// The system's on-device language model, which drafts texts for the user to review. Linux has no
// such model: the platform's service reports itself absent and drafts nothing. The interface
// stays so the drafting features and their checks are tested against a stand-in model.
//
// Threads: any thread; each call opens its own session, so calls share no state.

#include <memory>
#include <string>
#include <vector>

namespace velmo {

class LanguageModel {
public:
    enum class Availability {
        available,
        absent,            // the system has no on-device model at all
        deviceNotEligible, // this computer cannot run the model
        notEnabled,        // the user has switched the model off
        notReady,          // still downloading or preparing
        otherReason,
    };

    // One text property of a structured answer; the description tells the model what it holds.
    struct Field {
        std::string name;
        std::string description; // empty: none
    };

    virtual ~LanguageModel() = default;

    // Asked afresh on every call.
    virtual Availability availability() const = 0;

    // Opens a session with `instructions` and no tools, sends `prompt` unchanged with the model's
    // default options and returns the answer's text. Blocks; throws VelmoError with the model's
    // own message.
    virtual std::string respond(const std::string& instructions, const std::string& prompt) = 0;

    // The same for a structured answer with the given text properties, in their order, the schema
    // included in the prompt. The values come back in the order of `fields`; an answer lacking
    // one throws.
    virtual std::vector<std::string> respond(const std::string& instructions,
                                             const std::string& prompt,
                                             const std::vector<Field>& fields) = 0;

    // The platform's model.
    static std::shared_ptr<LanguageModel> system();
};

} // namespace velmo
