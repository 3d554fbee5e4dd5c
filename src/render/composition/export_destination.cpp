/*
 * Settles whether an export may be written to a path, by returning or throwing. The overload with
 * `quickTime` picks a kind and passes it on; the other runs the shared destination check first, so
 * its refusal comes before any complaint about the extension, and then compares the name's ending
 * with the kind.
 */
#include "render/composition/export_destination.h"

#include "model/velmo_error.h"
#include "platform/files/file_destination.h"

#include <algorithm>
#include <cctype>

namespace velmo {

namespace fs = std::filesystem;

void checkExportDestination(const fs::path& to, const fs::path& takeFolder, const Edit& edit,
                            bool quickTime, bool replacing) {
    checkExportDestination(to, takeFolder, edit,
                           quickTime ? ExportFileKind::quickTime : ExportFileKind::mpeg4,
                           replacing);
}

void checkExportDestination(const fs::path& to, const fs::path& takeFolder, const Edit& edit,
                            ExportFileKind kind, bool replacing) {
    const bool gif = kind == ExportFileKind::gif;
    FileDestination destination;
    destination.what = gif ? "GIF" : "movie";
    destination.example = gif                                 ? "Demo.gif"
                          : kind == ExportFileKind::quickTime ? "Demo.mov"
                                                              : "Demo.mp4";
    destination.take = takeFolder;
    destination.edit = &edit;
    destination.replacing = replacing;
    checkFileDestination(to, destination);

    // Only the last extension counts, in upper or lower case: "Demo.final.MP4" gives ".mp4", which
    // fits a movie of kind mpeg4. The lambda takes an unsigned char because std::tolower is
    // undefined for negative values.
    std::string ext = to.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool fits = gif                                 ? ext == ".gif"
                      : kind == ExportFileKind::quickTime ? ext == ".mov"
                                                          : (ext == ".mp4" || ext == ".m4v");
    if (!fits) {
        // Cut from the example's first dot, so "Demo.mov" gives ".mov"; an example must hold no
        // other dot. For mpeg4 the sentence names only ".mp4", though ".m4v" passes too.
        const std::string wanted = destination.example.substr(destination.example.find('.'));
        throw VelmoError(gif ? textKey("The GIF's name must end in “%1”, not “%2”.")
                             : textKey("The movie's name must end in “%1”, not “%2”."),
                         {wanted, to.filename().string()});
    }
}

} // namespace velmo
