#pragma once

// Starting other programs. Always an argument list, never a shell command line. Children
// inherit only descriptors 0–2 (never our display, sound-server or lock descriptors), start with
// every signal at its default action and nothing blocked, and get this process's environment with
// the given entries set. Safe from any thread; environ is only read.

#include "model/flag.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

// How a child ended.
struct ChildExit {
    bool signalled = false; // killed by a signal rather than exiting
    int code = 0;           // the exit status, or the signal's number when signalled
};

using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

// Runs a user's script file and waits for it, however long it takes. An executable file runs
// itself (its "#!" line decides, and one without it goes to /bin/sh); any other file is read by
// /bin/sh. A relative path counts from the current folder. Standard input, output and error are
// this process's. Throws VelmoError when the script can't be started.
//
// With `cancelled`, the script runs in a process group of its own; once the flag is set the
// whole group gets SIGTERM, and SIGKILL when it is still there two seconds later, so nothing it
// started outlives the cancel. Without one it stays in ours (a terminal's Ctrl+C reaches it).
ChildExit runScript(const std::filesystem::path& script, const EnvironmentEntries& set,
                    const Flag* cancelled = nullptr);

// Starts a program in a session of its own that outlives this process, with standard input,
// output and error on /dev/null, and the given environment entries set. Whether it could be
// started. A thread of ours collects it when it ends, so it leaves no zombie behind, and then
// sets `ended` when one is given. The file run is `program`, or argv[0] when none is given.
bool startDetached(const std::vector<std::string>& argv, const EnvironmentEntries& set = {},
                   const std::filesystem::path& program = {},
                   const std::shared_ptr<Flag>& ended = {});

// Starts this very program again, detached as above, with `arguments` after its name: the file
// this process runs even when its path has since been replaced, listed under the name "velmo".
bool startThisProgram(const std::vector<std::string>& arguments, const EnvironmentEntries& set = {},
                      const std::shared_ptr<Flag>& ended = {});

// "SIGKILL" for 9 and so on; "signal N" for a number without a name.
std::string signalName(int signal);

} // namespace velmo
