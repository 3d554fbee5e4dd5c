#include "model/summary_document.h"

#include "model/json.h"
#include "model/velmo_error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

// The bytes of a descriptor, a block at a time, up to a limit.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, std::size_t maxBytes) : fd_(fd), maxBytes_(maxBytes) {}

    bool tooLong() const { return tooLong_; }
    int error() const { return error_; }
    // Bytes passed over by skipToClose, which the parser never saw.
    std::size_t skipped() const { return skipped_; }

    // Passes over the rest of a list or object whose opening bracket was just read, up to its
    // closing bracket, which stays to be read. Its text is not checked, only its brackets counted
    // outside strings: the parser would keep every bracket it reads in a buffer of its own until
    // the next value. False when it nests more than `maxDepth` levels deeper.
    bool skipToClose(int maxDepth) {
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (int_type c; !traits_type::eq_int_type(c = sgetc(), traits_type::eof());
             sbumpc(), ++skipped_) {
            const char ch = traits_type::to_char_type(c);
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (ch == '\\')
                    escaped = true;
                else if (ch == '"')
                    inString = false;
            } else if (ch == '"') {
                inString = true;
            } else if (ch == '[' || ch == '{') {
                if (++depth > maxDepth) return false;
            } else if (ch == ']' || ch == '}') {
                if (depth == 0) return true;
                --depth;
            }
        }
        return true;
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        for (;;) {
            const ssize_t n = ::read(fd_, block_.data(), block_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno;
                return traits_type::eof();
            }
            if (n == 0) return traits_type::eof();
            read_ += std::size_t(n);
            if (read_ > maxBytes_) {
                tooLong_ = true;
                return traits_type::eof();
            }
            setg(block_.data(), block_.data(), block_.data() + n);
            return traits_type::to_int_type(*gptr());
        }
    }

private:
    int fd_;
    std::size_t maxBytes_;
    std::size_t read_ = 0;
    bool tooLong_ = false;
    int error_ = 0;
    std::size_t skipped_ = 0;
    std::array<char, 65536> block_{};
};

// Builds the value as nlohmann's parser reports it, passing over the recording's tracks.
class SummaryBuilder {
public:
    using String = Json::string_t;

    SummaryBuilder(DescriptorBuffer& input, int maxDepth) : input_(input), maxDepth_(maxDepth) {}

    Json take() { return std::move(root_); }
    bool tooDeep() const { return tooDeep_; }
    std::size_t errorAt() const { return errorAt_; }

    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(Json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
    bool number_float(Json::number_float_t v, const String&) { return scalar(v); }
    bool string(String& v) { return scalar(std::move(v)); }
    bool binary(Json::binary_t&) { return false; } // never in JSON text

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(String& k) {
        if (skipping_ > 0) return true;
        // The root is open[0], the recording open[1]; its tracks' keys stay with empty lists.
        if (open_.size() == 1) rootKey_ = k;
        if (open_.size() == 2 && recordingOpen_ && isLeftOut(k)) {
            (*open_.back())[k] = Json::array();
            skipNext_ = true;
            return true;
        }
        slot_ = &(*open_.back())[std::move(k)];
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        errorAt_ = position + input_.skipped();
        return false;
    }

private:
    static bool isLeftOut(std::string_view k) {
        for (const char* name : kSummaryLeftOut)
            if (k == name) return true;
        return false;
    }

    // Where the next value goes: the root, the end of the open list, or the key just read.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    template <class V> bool scalar(V&& v) {
        if (skipping_ > 0) return true;
        if (skipNext_) {
            skipNext_ = false;
            return true;
        }
        place(Json(std::forward<V>(v)));
        return true;
    }

    bool open(Json&& container) {
        if (++depth_ > maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        if (skipNext_) {
            // A left-out track: its inside is never parsed.
            skipNext_ = false;
            if (!input_.skipToClose(maxDepth_ - depth_)) {
                tooDeep_ = true;
                return false;
            }
            ++skipping_;
            return true;
        }
        const bool recording =
            open_.size() == 1 && rootKey_ == "recording" && container.is_object();
        open_.push_back(place(std::move(container)));
        if (recording) recordingOpen_ = true;
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        open_.pop_back();
        if (open_.size() < 2) recordingOpen_ = false;
        return true;
    }

    DescriptorBuffer& input_;
    int maxDepth_;
    int depth_ = 0;
    bool tooDeep_ = false;
    std::size_t errorAt_ = 0;
    Json root_;
    std::vector<Json*> open_; // the containers being filled, outermost first
    Json* slot_ = nullptr;    // the value of the key just read
    String rootKey_;          // the last key read in the root
    bool recordingOpen_ = false;
    bool skipNext_ = false; // the next value is a left-out track
    int skipping_ = 0;      // levels open inside a left-out track
};

} // namespace

Json readSummaryDocument(int fd, const std::string& name, std::size_t maxBytes, int maxDepth) {
    DescriptorBuffer buffer(fd, maxBytes);
    std::istream in(&buffer);
    SummaryBuilder builder(buffer, maxDepth);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(in, &builder);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (buffer.tooLong())
        throw FileError("Couldn't read “%1”: %2.", {name, std::strerror(EFBIG)}, EFBIG);
    if (buffer.error() != 0)
        throw FileError("Couldn't read “%1”: %2.", {name, std::strerror(buffer.error())},
                        buffer.error());
    if (builder.tooDeep()) throw DecodeError("the document is nested too deeply");
    if (!parsed) throw DecodeError("not valid JSON at byte " + std::to_string(builder.errorAt()));
    return builder.take();
}

} // namespace velmo
