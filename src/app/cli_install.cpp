#include "app/cli.h"
#include "model/velmo_error.h"
#include "platform/files/paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmo {

namespace fs = std::filesystem;

namespace {

// Inside double quotes the shell still expands $, ` and \; a path holding them must stay a path.
std::string quoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '$' || c == '`' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string CLI::install() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) throw VelmoError("Couldn't find Brisora Recorder itself.");
    return install(self, paths::home(), "/usr/local/bin");
}

std::string CLI::install(const fs::path& executable, const fs::path& home,
                         const fs::path& sharedBin) {
    const std::string script = "#!/bin/sh\nexec " + quoted(executable.string()) + " --cli \"$@\"\n";
    const bool shared = ::access(sharedBin.c_str(), W_OK) == 0;
    const fs::path folder = shared ? sharedBin : home / ".local" / "bin";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw VelmoError("Couldn't create the folder “%1”: %2.", {folder.string(), ec.message()});
    const fs::path file = folder / "velmo";
    writeFileAtomically(file, script);
    if (::chmod(file.c_str(), 0755) != 0)
        throw VelmoError("Couldn't make “%1” executable: %2.",
                         {file.string(), std::strerror(errno)});
    if (shared) return localized("Installed. Try `velmo help` in a terminal.");
    return localized("Installed at %1. Add %2 to your PATH to use it as `velmo`.",
                     {file.string(), folder.string()});
}

} // namespace velmo
