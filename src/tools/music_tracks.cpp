/*
 * Supplies the built-in tracks as one fixed table and a hash over the values that describe a
 * track. The table is built at the first call of tracks() and shared by later callers. The hash
 * feeds the track's values one by one into a running seed, going down through the nested chord
 * lists.
 */
#include "tools/music_library.h"

#include "model/string_table.h"

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace velmo {

namespace {

// The running seed is shifted into each step, so the order of the values counts, not just which
// values occur. Overflow wraps, as unsigned arithmetic defines.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The length goes in first to mark where each list ends: {{0, 7}, {12}} feeds 2, 2, 0, 7, 1, 12,
// but {{0}, {7, 12}} feeds 2, 1, 0, 2, 7, 12. An empty list still feeds its 0.
template <class T> void combine(std::size_t& seed, const std::vector<T>& list) {
    combine(seed, list.size());
    for (const T& item : list) {
        // Has to be decided at compile time, since std::hash<int> can't take the inner list of a
        // nested one.
        if constexpr (std::is_same_v<T, int>)
            combine(seed, std::hash<int>{}(item));
        else
            combine(seed, item);
    }
}

} // namespace

// std::hash promises equal results only within one run of the program.
std::size_t MusicLibrary::Track::hash() const {
    std::size_t seed = 0;
    combine(seed, std::hash<std::string>{}(id));
    combine(seed, std::hash<std::string>{}(name));
    combine(seed, std::hash<std::string>{}(mood));
    combine(seed, std::hash<double>{}(bpm));
    combine(seed, chords);
    combine(seed, pluck);
    combine(seed, std::hash<bool>{}(drums));
    combine(seed, std::hash<double>{}(brightness));
    return seed;
}

// Track names are titles, the same in every language; their moods are translated.
const std::vector<MusicLibrary::Track>& MusicLibrary::tracks() {
    // Lives until the program exits, so references to it stay valid.
    static const std::vector<Track> list = {
        {"drift",
         untranslated("Drift"),
         textKey("Calm"),
         72,
         {{0, 7, 12, 16}, {5, 12, 16, 21}, {-3, 7, 12, 16}, {2, 9, 12, 17}},
         {},
         false,
         0.3},
        {"focus",
         untranslated("Focus"),
         textKey("Lo-fi"),
         84,
         {{2, 9, 12, 16}, {-5, 5, 11, 14}, {0, 7, 11, 16}, {-3, 7, 12, 16}},
         {3, -1, 2, 1, -1, 2, 3, 1},
         true,
         0.45},
        {"paper",
         untranslated("Paper"),
         textKey("Gentle"),
         96,
         {{0, 12, 16, 19}, {7, 11, 14, 19}, {-3, 12, 16, 19}, {5, 12, 17, 21}},
         {0, 2, 1, 3, 2, 1, 3, 2},
         false,
         0.5},
        {"sunrise",
         untranslated("Sunrise"),
         textKey("Uplifting"),
         108,
         {{5, 12, 17, 21}, {0, 12, 16, 19}, {7, 14, 19, 23}, {-3, 12, 16, 21}},
         {0, 1, 2, 3, 2, 1, 2, 3},
         true,
         0.65},
        {"momentum",
         untranslated("Momentum"),
         textKey("Driving"),
         120,
         {{-3, 7, 12, 16}, {5, 12, 17, 21}, {0, 7, 12, 19}, {7, 14, 19, 23}},
         {0, 0, 2, 0, 1, 0, 2, 3},
         true,
         0.7},
        {"night",
         untranslated("Night"),
         textKey("Moody"),
         76,
         {{-3, 7, 12, 15}, {-7, 5, 8, 12}, {0, 7, 10, 15}, {-5, 5, 10, 14}},
         {2, -1, -1, 3, -1, 1, -1, -1},
         true,
         0.35},
    };
    return list;
}

} // namespace velmo
