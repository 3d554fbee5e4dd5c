/*
 * Turns the result of a recovery pass into a notice and its title. The notice opens with one
 * sentence for the restored takes, if there are any, and adds a line for each failure in the order
 * of the list. The title weighs the same two counts, so both functions need the same result to
 * agree.
 */
#include "ui/shell/recovery_notice.h"

#include "model/string_table.h"

namespace velmo::ui {

namespace {

std::string failureSentence(const Project::RecoveryFailure& failure) {
    using Reason = Project::RecoveryFailure::Reason;
    switch (failure.reason) {
    case Reason::noVideo:
        return localized("The recording “%1” was interrupted before any video was saved, so it "
                         "couldn't be recovered. Its folder was left in place.",
                         {failure.name});
    case Reason::noRoom:
        return localized("The recording “%1” couldn't be recovered yet because the disk is full. "
                         "Its files were kept: free some space, and it will be recovered the "
                         "next time Brisora Recorder starts.",
                         {failure.name});
    case Reason::notSaved:
        // Without a reason to quote, this leaves the switch for the general sentence below, which
        // names only the take.
        if (!failure.why.empty())
            return localized("The recording “%1” couldn't be recovered yet: %2 Its files were "
                             "kept, and recovering it will be tried again the next time Brisora "
                             "Recorder starts.",
                             {failure.name, failure.why});
        break;
    }
    return localized("The recording “%1” couldn't be recovered yet because its take file couldn't "
                     "be saved. Its files were kept, and recovering it will be tried again the "
                     "next time Brisora Recorder starts.",
                     {failure.name});
}

} // namespace

std::string recoveryNotice(const Project::RecoveryResult& result) {
    std::string notice;
    if (result.recovered == 1)
        notice = localized("Brisora Recorder recovered 1 interrupted recording. The last few "
                           "seconds before the interruption may be missing.");
    else if (result.recovered > 1)
        notice = localized("Brisora Recorder recovered %1 interrupted recordings. The last few "
                           "seconds before each interruption may be missing.",
                           {std::to_string(result.recovered)});
    for (const auto& failure : result.failures) {
        // The line break goes in only after earlier text, so a notice made of failures alone
        // doesn't start with an empty line.
        if (!notice.empty()) notice += '\n';
        notice += failureSentence(failure);
    }
    return notice;
}

std::string recoveryNoticeTitle(const Project::RecoveryResult& result) {
    const std::size_t failed = result.failures.size();
    // The mixed case has to come first: 2 recovered and 1 failed is titled "Some recordings not
    // recovered", where the next test alone would announce "Recordings recovered".
    if (result.recovered > 0 && failed > 0) return localized("Some recordings not recovered");
    if (result.recovered > 0)
        return result.recovered == 1 ? localized("Recording recovered")
                                     : localized("Recordings recovered");
    // Only results with nothing recovered get here. Zero failures also take the plural, so an
    // empty result still has a title although its notice is empty.
    return failed == 1 ? localized("Recording not recovered")
                       : localized("Recordings not recovered");
}

} // namespace velmo::ui
