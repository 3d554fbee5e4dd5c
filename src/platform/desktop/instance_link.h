#pragma once

// The link between a user's velmo processes on one X display. The window application that runs
// first takes <folder>/instance.lock and listens on <folder>/instance.sock (folder 0700, socket
// 0600, where <folder> is the runtime folder + "/velmo-" and the display, as "velmo-0" for
// ":0"); a second `velmo`, or `velmo record`, hands it one message and goes.
//
// Protocol, one message per connection:
//   client → server  the message as UTF-8 text, at most kMaxMessage bytes, then one "\n";
//                    no control characters inside. Two kinds:
//                      "activate"      come to the front
//                      "open <link>"   handle a link, e.g. "open velmo://record/start"
//   server → client  "ok\n" once it has taken the message (and done it), or "no <sentence>\n"
//                    when it took it but won't do what it asks (links not allowed) or doing it
//                    failed; or "wait\n" when it took it and its outcome comes later: then one
//                    more line, "ok\n" or "no <sentence>\n", within kOutcomeTimeout. Then it
//                    closes.
// A connection closed without an answer was refused: a peer of another user, a message that is
// too long, malformed or not finished within the time limit. Each side allows the other kTimeout
// to send; the client waits kAnswerTimeout for the answer, as the server may take its time, or,
// when it waits for the outcome too, kOutcomeTimeout for both: a server busy for a while answers
// once it is free, and the next clients wait in the socket's backlog meanwhile. A client that
// stops waiting closes its end; the handler can see that and leave the message unrun.
//
// Threads: send() blocks the calling thread for at most about kTimeout + kAnswerTimeout, ask()
// for an outcome about kTimeout + kOutcomeTimeout. A Server serves one client at a time on a
// thread of its own and calls its handler there; a handler that throws leaves the message
// unanswered (not taken), and one that blocks holds up the next client. A client waiting for an
// outcome holds up nobody; the outcome may be told from any thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace velmo {

struct InstanceLinkOptions {
    std::optional<uid_t> peer; // the user allowed to connect; this process's by default
    std::chrono::milliseconds timeout{2000}; // for each client to send its message
};

class InstanceLink {
public:
    static constexpr std::size_t kMaxMessage = 4096;
    static constexpr std::chrono::milliseconds kTimeout{2000};
    // Longer than a server may take to hand a message on and have it run: an answer that comes
    // late would leave a message that ran looking untaken, and sent again.
    static constexpr std::chrono::milliseconds kAnswerTimeout{5000};
    // For an outcome that comes later: a recording's preparation and countdown, or its save.
    static constexpr std::chrono::milliseconds kOutcomeTimeout{90000};

    // The runtime folder + "/velmo-<display>" for $DISPLAY ("/velmo" without one).
    static std::filesystem::path defaultFolder();
    // The same for a runtime folder and an X display name; the names of one local display
    // (":1", ":1.0", "unix/:1") give one folder.
    static std::filesystem::path folderFor(const std::filesystem::path& runtime,
                                           const std::string& display);
    // Makes the folder when missing (0700), or checks that it is a folder of this user only.
    // Throws VelmoError naming it when it can't be made, or is another user's or no folder.
    static void prepare(const std::filesystem::path& folder);
    static std::filesystem::path socketPath(const std::filesystem::path& folder);

    static std::string activateMessage() { return "activate"; }
    static std::string openMessage(const std::string& link) { return "open " + link; }
    // The link of an "open" message; none for any other message.
    static std::optional<std::string> linkOf(const std::string& message);

    // Whether a message can travel at all: not empty, not too long, no control characters.
    static bool sendable(const std::string& message);

    // Whether an instance holds the lock in `folder` (it may not listen or answer).
    static bool held(const std::filesystem::path& folder = defaultFolder());

    struct Answer {
        bool taken = false;
        // Taken, but the instance won't act on it, or doing it failed: why.
        std::optional<std::string> refusal;
        // Taken and under way, but its outcome didn't come in time (only when waited for).
        bool unfinished = false;
    };
    // Hands one message to the instance listening in `folder` and returns its answer; with
    // `outcome`, an outcome that comes later is waited for too. A server of another user is
    // never spoken to.
    static Answer ask(const std::string& message,
                      const std::filesystem::path& folder = defaultFolder(), bool outcome = false);
    // Whether the instance took the message (acting on it or not).
    static bool send(const std::string& message,
                     const std::filesystem::path& folder = defaultFolder()) {
        return ask(message, folder).taken;
    }

    class Server {
    public:
        virtual ~Server() = default; // stops serving, removes the socket, frees the lock
    };
    // How a message that was taken ends, told once from any thread: none when it was done, else
    // why not. Telling it again, or once its sender stopped waiting, does nothing.
    using Outcome = std::function<void(const std::optional<std::string>& failure)>;
    // Whether the sender of a message still waits for its answer; false once it closed its end.
    // Callable from any thread, also after the handler returned.
    using Waits = std::function<bool()>;
    // What a handler makes of a message: why it won't act on it, or nothing when it will; with
    // `later`, the sender waits for the outcome the handler tells through the Outcome it got.
    struct Verdict {
        std::optional<std::string> refusal;
        bool later = false;
    };
    using Handler = std::function<Verdict(const std::string& message, const Outcome& outcome,
                                          const Waits& waits)>;
    using Options = InstanceLinkOptions;
    // Takes the instance lock and listens. None when another instance holds the lock. Throws
    // VelmoError when the folder or the socket can't be set up (or the folder isn't ours).
    static std::unique_ptr<Server> listen(Handler handler,
                                          const std::filesystem::path& folder = defaultFolder(),
                                          Options options = {});
};

} // namespace velmo
