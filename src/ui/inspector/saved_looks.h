#pragma once

// The saved looks the Look tab offers: read once from looks.json when the inspector is made,
// then changed only by Save and Delete, which write the file. A write that fails keeps the
// changed list in memory and reports why.
//
// Threads: main thread.

#include "model/looks.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

class SavedLooks {
public:
    explicit SavedLooks(Looks store);

    const Looks& store() const { return store_; }
    const std::vector<Look>& list() const { return list_; }

    // The name with spaces and tabs taken off both ends; an empty result saves nothing. A look of
    // exactly that name is replaced, and the new one goes last. The error text when the file
    // could not be written.
    std::optional<std::string> save(const std::string& name, const Style& style);
    std::optional<std::string> remove(const Uuid& id);

    static std::string trimmedName(const std::string& name);

private:
    std::optional<std::string> write();

    Looks store_;
    std::vector<Look> list_;
};

} // namespace velmo::ui
