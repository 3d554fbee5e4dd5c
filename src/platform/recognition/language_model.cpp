/*
 * Supplies a model that reports itself absent: system() makes a new one on each call, and both
 * respond() forms ignore their arguments and throw.
 */
#include "platform/recognition/language_model.h"

#include "model/velmo_error.h"

namespace velmo {

namespace {

class Absent final : public LanguageModel {
public:
    Availability availability() const override { return Availability::absent; }
    std::string respond(const std::string&, const std::string&) override { refuse(); }
    std::vector<std::string> respond(const std::string&, const std::string&,
                                     const std::vector<Field>&) override {
        refuse();
    }

private:
    // Being noreturn lets both respond() overloads end in this call without returning a value.
    [[noreturn]] static void refuse() {
        throw VelmoError("This computer has no on-device language model.");
    }
};

} // namespace

std::shared_ptr<LanguageModel> LanguageModel::system() {
    return std::make_shared<Absent>();
}

} // namespace velmo
