#include "render/composition/new_take_folder.h"

#include "model/velmo_error.h"

#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

NewTakeFolder::NewTakeFolder(fs::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec)
        throw VelmoError("Couldn't create the folder “%1”: %2.",
                         {folder_.filename().string(), ec.message()});
}

NewTakeFolder::~NewTakeFolder() {
    if (keep_) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

} // namespace velmo
