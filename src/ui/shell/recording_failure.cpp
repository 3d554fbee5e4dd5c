/*
 * Picks the wording the user sees: a VelmoError speaks for itself, and other errors share one
 * general sentence.
 */
#include "ui/shell/recording_failure.h"

#include "model/velmo_error.h"
#include "platform/process/log.h"

namespace velmo::ui {

std::string recordingFailureSentence(std::exception_ptr error) {
    try {
        // error must not be null, since rethrowing a null exception_ptr is undefined.
        std::rethrow_exception(error);
    } catch (const VelmoError& e) {
        return e.what();
    } catch (const std::exception& e) {
        syslog::error("recording", std::string("Recording failed: ") + e.what());
    } catch (...) {
    }
    return localized("The recording stopped because of an error.");
}

} // namespace velmo::ui
