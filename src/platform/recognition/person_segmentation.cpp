#include "platform/recognition/person_segmentation.h"

namespace velmo {

namespace {

class Unavailable final : public PersonSegmentation {
public:
    bool available() const override { return false; }
    std::optional<Mask> segment(const BgraView&, Quality) override { return std::nullopt; }
};

} // namespace

std::unique_ptr<PersonSegmentation> PersonSegmentation::create() {
    return std::make_unique<Unavailable>();
}

} // namespace velmo
