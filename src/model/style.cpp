#include "model/style.h"

#include "model/json.h"

namespace velmo {

Style Style::fromJson(const Json& j) {
    Style style = json::readLenient<Style>(j);
    // A readable cutStyle wins; else an old cutBlack of true means black.
    if (!json::valueOptional<CutStyle>(j, "cutStyle") && json::value(j, "cutBlack", false))
        style.cutStyle = CutStyle::black;
    return style;
}

Json Style::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
