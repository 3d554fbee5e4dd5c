#include "app/cli.h"
#include "model/unicode_text.h"
#include "platform/paths.h"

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
    std::string user = word.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? "" : word.substr(slash + 1);
    fs::path home;
    if (user.empty()) {
        home = paths::home();
    } else {
        const passwd* pw = ::getpwnam(user.c_str());
        if (!pw || !pw->pw_dir) return word;
        home = pw->pw_dir;
    }
    return rest.empty() ? home : home / rest;
}

} // namespace

Project::Ptr CLI::take(const std::string& word, const std::vector<Project::Ptr>& takes) {
    if (word == "latest") {
        if (takes.empty()) throw Failure{"Your library is empty.", 1};
        return takes.front();
    }

    const fs::path folder = expandTilde(word);
    std::error_code ec;
    if (fs::exists(folder / "project.json", ec)) {
        try {
            // "take/" and "./take" name the same folder as "take".
            fs::path absolute = fs::absolute(folder, ec).lexically_normal();
            if (absolute.filename().empty()) absolute = absolute.parent_path();
            return Project::load(absolute);
        } catch (const std::exception& e) {
            throw Failure{std::string("Couldn't read that take: ") + e.what(), 1};
        }
    }

    std::vector<std::string> names;
    names.reserve(takes.size());
    for (const auto& t : takes) {
        names.push_back(t->displayName());
        if (text::canonicallyEqual(names.back(), word) ||
            text::canonicallyEqual(t->folder().filename().string(), word))
            return t;
    }
    std::vector<Project::Ptr> matches;
    for (std::size_t i = 0; i < takes.size(); ++i)
        if (text::containsIgnoringCase(names[i], word) ||
            text::containsIgnoringCase(takes[i]->folder().filename().string(), word))
            matches.push_back(takes[i]);
    if (matches.size() == 1) return matches.front();
    if (matches.empty()) throw Failure{"No take called “" + word + "”. Try `velmo list`.", 1};
    throw Failure{fmt::format("“{}” matches {} takes. Be more specific.", word, matches.size()), 1};
}

} // namespace velmo
