#pragma once

// Moving a file or folder to the user's Trash, shared with the desktop's file manager (the
// freedesktop.org Trash): the home Trash under $XDG_DATA_HOME for items on its file system, else
// the Trash at the top of the item's own file system ($topdir/.Trash/$uid where an administrator
// set one up, else $topdir/.Trash-$uid). Anyone may write to such a top folder, so each step there
// goes through descriptors of folders checked on the way: the shared .Trash counts only as root's
// sticky folder, and a Trash of the user's is a real folder of theirs that no one else can use.
// An item's name too long for the Trash is shortened there; its info file keeps the whole path.
// Every step is a single attempt: nothing retries or waits
// for a lock, so a Trash that can't be written ends the move at once, and the item stays where it
// was, whole. Nothing is ever copied across file systems or deleted.
//
// Threads: any; it does blocking file-system work, so a window's thread hands it to a worker.

#include <filesystem>
#include <functional>
#include <string>

namespace velmo {

struct TrashResult {
    enum class Kind {
        moved,   // in the Trash now, as `trashedAs`
        gone,    // nothing was there to move
        refused, // it stays where it was; `why` says what stood in the way
    };
    Kind kind = Kind::refused;
    std::filesystem::path trashedAs;
    std::string why; // one sentence for people
};

struct TrashPlaces {
    std::filesystem::path dataHome; // empty: $XDG_DATA_HOME, else ~/.local/share
    std::function<void()> beforeMove; // tests: runs once the Trash is ready, before the move
};

TrashResult moveToTrash(const std::filesystem::path& item, const TrashPlaces& places = {});

} // namespace velmo
