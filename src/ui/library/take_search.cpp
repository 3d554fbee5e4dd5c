/*
 * Filters a fixed list of takes by a query, keeping the list's order.
 */
#include "ui/library/take_search.h"

namespace velmo::ui {

TakeSearch::TakeSearch(std::vector<Project::Ptr> takes) : takes_(std::move(takes)) {}

// Moves two ends inwards until each meets a character that is neither space nor tab: "\t ab c "
// becomes "ab c". On an all-blank query the ends meet and the result is empty.
QString TakeSearch::trimmedQuery(const QString& query) {
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype from = 0, to = query.size();
    while (from < to && blank(query[from]))
        ++from;
    while (to > from && blank(query[to - 1]))
        --to;
    return query.mid(from, to - from);
}

std::vector<Project::Ptr> TakeSearch::shown(const QString& query) const {
    const QString needle = trimmedQuery(query);
    if (needle.isEmpty()) return takes_;
    // Differing sizes mean the texts haven't been read yet. The takes don't change after
    // construction, so texts_[i] keeps belonging to takes_[i].
    if (texts_.size() != takes_.size()) {
        texts_.reserve(takes_.size());
        for (const auto& take : takes_)
            texts_.push_back(QString::fromStdString(take->searchText()));
    }
    std::vector<Project::Ptr> out;
    for (std::size_t i = 0; i < takes_.size(); ++i)
        if (texts_[i].contains(needle, Qt::CaseInsensitive)) out.push_back(takes_[i]);
    return out;
}

} // namespace velmo::ui
