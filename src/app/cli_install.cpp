#include "app/cli.h"
#include "model/velmo_error.h"
#include "model/whole_file.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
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

// Whether `text` is a script this installer wrote, for whichever executable.
bool ourScript(const std::string& text) {
    constexpr std::string_view head = "#!/bin/sh\nexec \"", tail = "\" --cli \"$@\"\n";
    return text.starts_with(head) && text.ends_with(tail) &&
           text.size() >= head.size() + tail.size() &&
           std::count(text.begin(), text.end(), '\n') == 2;
}

// Refuses to replace anything at `file` but a script of our own (or nothing): another
// program's file, a link or a folder stays as it is, and the user hears what it is.
void refuseAnotherEntry(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw VelmoError("Couldn't look at “%1”: %2.", {file.string(), std::strerror(errno)});
    }
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(file, ec);
        throw VelmoError("“%1” is a link to “%2”, not Brisora Recorder's command-line tool, so it "
                         "was left as it is.",
                         {file.string(), target.string()});
    }
    if (S_ISDIR(st.st_mode))
        throw VelmoError("“%1” is a folder, not Brisora Recorder's command-line tool, so it was "
                         "left as it is.",
                         {file.string()});
    if (!S_ISREG(st.st_mode))
        throw VelmoError("“%1” is a special file, not Brisora Recorder's command-line tool, so it "
                         "was left as it is.",
                         {file.string()});
    std::string text;
    try {
        text = readFile(file, 64 * 1024);
    } catch (const VelmoError&) {
        // Too large or unreadable: not a script of ours.
    }
    if (!ourScript(text))
        throw VelmoError("“%1” is another program, not Brisora Recorder's command-line tool, so "
                         "it was left as it is.",
                         {file.string()});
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
    refuseAnotherEntry(file);
    writeFileAtomically(file, script);
    if (::chmod(file.c_str(), 0755) != 0)
        throw VelmoError("Couldn't make “%1” executable: %2.",
                         {file.string(), std::strerror(errno)});
    if (shared) return localized("Installed. Try `velmo help` in a terminal.");
    return localized("Installed at %1. Add %2 to your PATH to use it as `velmo`.",
                     {file.string(), folder.string()});
}

} // namespace velmo
