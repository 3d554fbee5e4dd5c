/*
 * Checks a stored name part by part, as text only, without looking at the disk.
 */
#include "model/take_path.h"

#include "model/json.h"

namespace velmo {

bool isInsideTake(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return false;
    bool namesFile = false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        // Refused wherever it stands: "a/../b" fails although it would resolve inside the folder,
        // while "a..b" passes because whole parts are compared.
        if (part == "..") return false;
        if (!part.empty() && part != ".") namesFile = true;
        start = end + 1;
    }
    // "." or "./" would name the folder itself.
    return namesFile;
}

void requireInsideTake(std::string_view name, const char* key) {
    if (!isInsideTake(name))
        json::fail(std::string("\"") + key + "\": the file name leaves the take folder");
}

} // namespace velmo
