/*
 * Keeps the current table behind an atomic pointer: installing publishes a table, and lookups read
 * the pointer without a lock, falling back to the English key. A text with arguments is looked up
 * first and filled afterwards, so its key still holds the markers.
 */
#include "model/string_table.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace velmo {

namespace {

std::atomic<const StringTable*> installed{nullptr};

// Every table ever installed stays alive: a lookup on another thread may still read the last one.
std::vector<std::unique_ptr<const StringTable>>& keptTables() {
    static std::vector<std::unique_ptr<const StringTable>> tables;
    return tables;
}

} // namespace

void installStringTable(StringTable table) {
    static std::mutex lock;
    std::lock_guard hold(lock);
    auto& kept = keptTables();
    // The vector may move its pointers as it grows, but the tables themselves keep their
    // addresses.
    kept.push_back(std::make_unique<const StringTable>(std::move(table)));
    // Pairs with the acquire in localized: a thread that sees the pointer also sees the filled
    // table.
    installed.store(kept.back().get(), std::memory_order_release);
}

std::string localized(std::string_view english) {
    if (const auto* table = installed.load(std::memory_order_acquire)) {
        auto found = table->find(std::string(english));
        if (found != table->end()) return found->second;
    }
    return std::string(english);
}

std::string localized(std::string_view english, std::initializer_list<std::string_view> args) {
    return fillPlaceholders(localized(english), args);
}

std::string fillPlaceholders(std::string_view format,
                             std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            // "%1" gives index 0. With two arguments "%3" gives 2, fails the test below and is
            // copied as written.
            const auto n = static_cast<std::size_t>(format[i + 1] - '1');
            if (n < args.size()) {
                out.append(*(args.begin() + n));
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

} // namespace velmo
