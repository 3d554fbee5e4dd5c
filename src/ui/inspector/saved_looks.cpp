/*
 * Keeps the list of looks in memory and hands the whole list to the store after a change. save()
 * and remove() edit the list first and then return what write() returns, so after a failed write
 * the list is ahead of the file until a later write succeeds.
 */
#include "ui/inspector/saved_looks.h"

#include "platform/files/file_destination.h"

#include <algorithm>
#include <exception>

namespace velmo::ui {

// Loads from store_, which is declared before list_ and so is already initialised; the parameter
// has been moved from by then.
SavedLooks::SavedLooks(Looks store) : store_(std::move(store)), list_(store_.load()) {}

std::string SavedLooks::trimmedName(const std::string& name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto first = std::find_if_not(name.begin(), name.end(), blank);
    // For a name of blanks alone first is the end and last the beginning, so the result is empty.
    auto last = std::find_if_not(name.rbegin(), name.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::optional<std::string> SavedLooks::save(const std::string& typed, const Style& style) {
    const std::string name = trimmedName(typed);
    // The caller gets nullopt here, just as after a successful write.
    if (name.empty()) return std::nullopt;
    std::erase_if(list_, [&](const Look& l) { return l.name == name; });
    Look look;
    look.id = Uuid::random();
    look.name = name;
    look.style = style;
    list_.push_back(std::move(look));
    return write();
}

std::optional<std::string> SavedLooks::remove(const Uuid& id) {
    std::erase_if(list_, [&](const Look& l) { return l.id == id; });
    return write();
}

std::optional<std::string> SavedLooks::write() {
    try {
        FileDestination destination;
        destination.what = "looks";
        destination.example = "looks.json";
        destination.folderMadeByWriter = true;
        destination.fixedName = true;
        checkFileDestination(store_.storeURL(), destination);
        store_.save(list_);
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

} // namespace velmo::ui
