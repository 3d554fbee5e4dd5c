#pragma once

// Saved looks: whole styles kept under a name in looks.json, the six starter looks, copies of the
// pictures a style refers to, and the check for pictures that have gone.
//
// Threads: no shared state; each call does its file work on the calling thread.

#include "model/same_value.h"
#include "model/style.h"
#include "model/uuid.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

struct Look {
    Uuid id = Uuid::random();
    std::string name;
    Style style; // read leniently inside the strict look

    static constexpr auto fields() {
        return std::tuple{json::field("id", &Look::id), json::field("name", &Look::name),
                          json::field("style", &Look::style)};
    }
    static Look fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Look& o) const { return sameFields(*this, o); }
};

// The store inside the application's data folder ("Velmo" under the user's data folder).
class Looks {
public:
    explicit Looks(std::filesystem::path appFolder);

    const std::filesystem::path& appFolder() const { return appFolder_; }
    std::filesystem::path storeURL() const { return appFolder_ / "looks.json"; }

    // The saved looks that read; a bad entry is left out on its own (the file stays as it is until
    // a save, which keeps an unreadable file aside). `unreadable` gets how many entries, or 1 for
    // a whole file, could not be read.
    std::vector<Look> load(int* unreadable = nullptr) const;

    // Replaces looks.json atomically. A file that does not read as a list of looks is moved
    // aside first ("looks.damaged.json", " 2"…), so saving never destroys looks it couldn't read.
    void save(const std::vector<Look>& looks) const;

    // Copies a chosen picture into the folder ("Backgrounds", "Images" or "Logos") under a new
    // name, and returns the copy's location.
    std::filesystem::path keep(const std::filesystem::path& picture, std::string_view folder) const;

    struct Starter {
        std::string_view name;
        void (*change)(Style&);
    };
    static const std::array<Starter, 6>& starters();

    // `current` with a saved look put on: the look's whole style but `current`'s crop and aspect,
    // which stay with each take.
    static Style applied(const Look& look, const Style& current);

    // `current` with the look of that exact name put on it: saved looks first, in list order, then
    // the starters. A saved look replaces the whole style but its crop and aspect; a starter
    // changes only the fields it sets. Nothing when no look has the name.
    std::optional<Style> styled(std::string_view name, const Style& current) const;

    // Names of the pictures a style refers to that are gone: "background image", "logo".
    static std::vector<std::string> missing(const Style& style);

    // The largest looks.json read.
    static constexpr std::size_t maxBytes = 16u << 20;

private:
    std::filesystem::path appFolder_;
};

} // namespace velmo
