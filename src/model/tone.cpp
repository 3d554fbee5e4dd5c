/*
 * Supplies the built-in named grades and the JSON and hash support for Tone. Saving and hashing
 * both work from Tone::fields(), so a field added there is taken up by both. The table of grades
 * is built at the first call of looks() and shared from then on by reference.
 */
#include "model/tone.h"

#include "model/json.h"
#include "model/string_table.h"

namespace velmo {

const std::array<NamedTone, 7>& Tone::looks() {
    static const std::array<NamedTone, 7> table = [] {
        // Starts from a neutral Tone and sets contrast and saturation; the lines below then add
        // what else a grade needs, and untouched fields stay neutral.
        auto grade = [](double c, double s) {
            Tone t;
            t.contrast = c;
            t.saturation = s;
            return t;
        };
        Tone vivid = grade(1.08, 1.25);
        vivid.exposure = 0.05;
        Tone warm = grade(1.04, 1.06);
        warm.temperature = 0.4;
        warm.tint = 0.06;
        Tone cool = grade(1.04, 0.96);
        cool.temperature = -0.4;
        Tone cinema = grade(1.12, 0.9);
        cinema.split = 0.7;
        cinema.vignette = 0.35;
        Tone film = grade(0.96, 0.9);
        film.temperature = 0.12;
        film.fade = 0.35;
        film.vignette = 0.15;
        film.grain = 0.3;
        // Saturation 0 takes the colour out, where 1 is neutral.
        Tone mono = grade(1.12, 0);
        mono.vignette = 0.25;
        return std::array<NamedTone, 7>{{{textKey("Natural"), Tone{}},
                                         {textKey("Vivid"), vivid},
                                         {textKey("Warm"), warm},
                                         {textKey("Cool"), cool},
                                         {textKey("Cinema"), cinema},
                                         {textKey("Film"), film},
                                         {textKey("Mono"), mono}}};
    }();
    return table;
}

Tone Tone::fromJson(const Json& j) {
    return json::readLenient<Tone>(j);
}

Json Tone::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo

// Folds in the members in the order of fields(). Multiplying the running value before each xor
// makes position count, so swapping contrast and saturation normally changes the hash. Equal tones
// must hash alike, so nothing outside operator== may be mixed in.
std::size_t std::hash<velmo::Tone>::operator()(const velmo::Tone& t) const noexcept {
    std::size_t h = 0;
    std::apply(
        [&](const auto&... f) {
            // 0 and -0 are equal tones and std::hash<double> gives them the same value.
            ((h = h * 1000003u ^ std::hash<double>{}(t.*f.member)), ...);
        },
        velmo::Tone::fields());
    return h;
}
