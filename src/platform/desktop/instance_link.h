#pragma once

// The per-user link between velmo processes. The window application that runs first takes
// <folder>/instance.lock and listens on <folder>/instance.sock (folder 0700, socket 0600, where
// <folder> is the runtime folder + "/velmo"); a second `velmo`, or `velmo record`, hands it one
// message and goes.
//
// Protocol, one message per connection:
//   client → server  the message as UTF-8 text, at most kMaxMessage bytes, then one "\n";
//                    no control characters inside. Two kinds:
//                      "activate"      come to the front
//                      "open <link>"   handle a link, e.g. "open velmo://record/start"
//   server → client  "ok\n" once it has taken the message, or "no <sentence>\n" when it took
//                    it but won't do what it asks (links not allowed), then it closes.
// A connection closed without an answer was refused: a peer of another user, a message that is
// too long, malformed or not finished within the time limit. Each side allows the other kTimeout
// to send; the client waits kAnswerTimeout for the answer, as the server may take its time.
//
// Threads: send() blocks the calling thread for at most about kTimeout + kAnswerTimeout. A Server
// serves one client at a time on a thread of its own and calls its handler there; a handler that
// throws leaves the message unanswered (not taken), and one that blocks holds up the next client.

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

    // The runtime folder + "/velmo".
    static std::filesystem::path defaultFolder();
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
        std::optional<std::string> refusal; // taken, but the instance won't act on it: why
    };
    // Hands one message to the instance listening in `folder` and returns its answer. A server
    // of another user is never spoken to.
    static Answer ask(const std::string& message,
                      const std::filesystem::path& folder = defaultFolder());
    // Whether the instance took the message (acting on it or not).
    static bool send(const std::string& message,
                     const std::filesystem::path& folder = defaultFolder()) {
        return ask(message, folder).taken;
    }

    class Server {
    public:
        virtual ~Server() = default; // stops serving, removes the socket, frees the lock
    };
    // Returns why the instance won't act on the message, or nothing when it will.
    using Handler = std::function<std::optional<std::string>(const std::string& message)>;
    using Options = InstanceLinkOptions;
    // Takes the instance lock and listens. None when another instance holds the lock. Throws
    // VelmoError when the folder or the socket can't be set up (or the folder isn't ours).
    static std::unique_ptr<Server> listen(Handler handler,
                                          const std::filesystem::path& folder = defaultFolder(),
                                          Options options = {});
};

} // namespace velmo
