#pragma once

// What the library shows of its take list for a search: the takes whose search text holds the
// query (case-insensitive, in list order), and the few most recent of them for the sidebar.
// The search texts are read once per take list, at its first search: filtering on each
// keystroke stays cheap, and a list shown unfiltered (as at start) doesn't wait for them.
//
// Threads: any, one at a time.

#include "model/project.h"

#include <QString>
#include <vector>

namespace velmo::ui {

class TakeSearch {
public:
    static constexpr int kRecentCount = 8;

    explicit TakeSearch(std::vector<Project::Ptr> takes = {});

    // The query without spaces and tabs at either end; line breaks and other characters stay.
    static QString trimmedQuery(const QString& query);

    // The takes that pass the query, in list order; all of them for a blank query.
    std::vector<Project::Ptr> shown(const QString& query) const;

    const std::vector<Project::Ptr>& all() const { return takes_; }

private:
    std::vector<Project::Ptr> takes_;
    mutable std::vector<QString> texts_;
};

} // namespace velmo::ui
