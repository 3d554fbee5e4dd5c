/*
 * Finds the take a command-line word means, and words the failures when there is none. CLI::take
 * tries the narrowest reading first: "latest", a folder path, an exact name, then part of a name.
 * Only when all of these find nothing does it look for a reason, such as a damaged take, a missing
 * library or an interrupted recording. The notes about interrupted and unreadable entries are
 * shared with the listing commands.
 */
#include "app/cli.h"
#include "model/interrupted_takes.h"
#include "model/unicode_text.h"
#include "platform/files/paths.h"

#include <fmt/format.h>
#include <pwd.h>
#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

namespace {

// "~" and "~/x" name the user's home, "~name/x" another user's.
fs::path expandTilde(const std::string& word) {
    if (word.empty() || word.front() != '~') return word;
    auto slash = word.find('/');
    // For "~ann/x" the slash is at 4, so user is "ann" and rest is "x"; "~" and "~/" both leave
    // user empty.
    std::string user = word.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : word.substr(slash + 1);
    fs::path home;
    if (user.empty()) {
        home = paths::home();
    } else {
        const passwd* pw = ::getpwnam(user.c_str());
        // An unknown user leaves the word as typed, so it can still match a folder or take whose
        // name starts with "~".
        if (!pw || !pw->pw_dir) return word;
        home = pw->pw_dir;
    }
    return rest.empty() ? home : home / rest;
}

// Our sentence for a take folder whose document can't be read: what is wrong, and where.
std::string damagedTake(const fs::path& folder, const std::exception& error) {
    return "The take “" + folder.filename().string() + "” in “" + folder.parent_path().string() +
           "” can't be read: " + Project::unreadableReason(error) + ".";
}

// The take folder of that exact name in the library, when one holds a project.json.
std::optional<fs::path> libraryFolder(const std::string& name) {
    // Names with a slash, "." and ".." are turned away, so the result is a direct child of the
    // library folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    const fs::path folder = paths::libraryDir() / name;
    std::error_code ec;
    // symlink_status doesn't follow links: a project.json that is a broken link still counts as a
    // take here, so the caller can report it as damaged.
    if (!fs::exists(fs::symlink_status(folder / "project.json", ec))) return std::nullopt;
    return folder;
}

} // namespace

// None when the library is a folder, or a link to one, since status follows links. Otherwise a
// sentence that tells a missing folder from something else in its place.
std::optional<std::string> CLI::libraryProblem() {
    const fs::path library = paths::libraryDir();
    std::error_code ec;
    const auto status = fs::status(library, ec);
    if (fs::is_directory(status)) return std::nullopt;
    if (!fs::exists(status))
        return "Your library is empty: its folder “" + library.string() + "” doesn't exist yet.";
    return "Your library “" + library.string() + "” is not a folder.";
}

std::string CLI::interruptedNote(const fs::path& folder) {
    return "The recording “" + text::printable(folder.filename().string()) +
           "” was interrupted. Open Brisora Recorder to recover it.";
}

// With "of your saved looks", a count of 1 gives "1 entry of your saved looks couldn't be read and
// is left out."; 3 gives "3 entries … are left out."
std::string CLI::unreadableNote(int count, const std::string& ofWhat) {
    return count == 1
               ? "1 entry " + ofWhat + " couldn't be read and is left out."
               : fmt::format("{} entries {} couldn't be read and are left out.", count, ofWhat);
}

// Any standard exception from the full load becomes a Failure with code 1 that names the take and
// its parent folder.
Project::Ptr CLI::wholeTake(const Project::Ptr& take) {
    try {
        return Project::whole(take);
    } catch (const std::exception& e) {
        throw Failure{damagedTake(take->folder(), e), 1};
    }
}

Project::Ptr CLI::take(const std::string& word, const std::vector<Project::Ptr>& takes) {
    // This takes the first entry, so it relies on the caller's order. It is tested before anything
    // else, so a take named "latest" can't be picked by that name alone.
    if (word == "latest") {
        if (takes.empty()) throw Failure{libraryProblem().value_or("Your library is empty."), 1};
        return takes.front();
    }

    const fs::path folder = expandTilde(word);
    std::error_code ec;
    if (fs::exists(folder / "project.json", ec)) {
        try {
            // "take/" and "./take" name the same folder as "take".
            fs::path absolute = fs::absolute(folder, ec).lexically_normal();
            // A path ending in a slash has an empty filename: "/a/take/" becomes "/a/take" through
            // parent_path.
            if (absolute.filename().empty()) absolute = absolute.parent_path();
            return Project::loadSummary(absolute);
        } catch (const std::exception& e) {
            fs::path absolute = fs::absolute(folder, ec).lexically_normal();
            if (absolute.filename().empty()) absolute = absolute.parent_path();
            throw Failure{damagedTake(absolute, e), 1};
        }
    }

    // names[i] belongs to takes[i]. The partial search below relies on that, and is reached only
    // when this loop has filled the list without an exact match.
    std::vector<std::string> names;
    names.reserve(takes.size());
    for (const auto& t : takes) {
        names.push_back(t->displayName());
        if (text::canonicallyEqual(names.back(), word) ||
            text::canonicallyEqual(t->folder().filename().string(), word))
            return t;
    }
    // With takes "Demo" and "Demo 2", the word "Demo" has already returned the first as an exact
    // match, while "dem" finds both here and fails as ambiguous.
    std::vector<Project::Ptr> matches;
    for (std::size_t i = 0; i < takes.size(); ++i)
        if (text::containsIgnoringCase(names[i], word) ||
            text::containsIgnoringCase(takes[i]->folder().filename().string(), word))
            matches.push_back(takes[i]);
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) {
        // A take that exists but can't be read must not look like a take that isn't there.
        if (const auto damaged = libraryFolder(word)) {
            // The load is tried only for its exception; if it succeeds, the search for a reason
            // goes on below.
            try {
                Project::loadSummary(*damaged);
            } catch (const std::exception& e) {
                throw Failure{damagedTake(*damaged, e), 1};
            }
        }
        if (takes.empty())
            if (const auto problem = libraryProblem()) throw Failure{*problem, 1};
        // Named by its folder's name or by its path, as a take is.
        for (const auto& cutShort : interruptedTakes(paths::libraryDir()))
            if (cutShort.filename() == word || fs::equivalent(cutShort, folder, ec))
                throw Failure{interruptedNote(cutShort), 1};
        throw Failure{"No take called “" + word + "”. Try `velmo list`.", 1};
    }
    throw Failure{fmt::format("“{}” matches {} takes. Be more specific.", word, matches.size()), 1};
}

} // namespace velmo
