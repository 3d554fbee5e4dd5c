#include "model/document_stream.h"

#include "model/json.h"
#include "model/velmo_error.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

// The bytes of a descriptor, a block at a time, up to a limit (or bytes already in memory).
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, std::size_t maxBytes) : fd_(fd), maxBytes_(maxBytes) {}
    // Bytes already in memory, as one block.
    DescriptorBuffer(std::string_view bytes, std::size_t maxBytes)
        : fd_(-1), maxBytes_(maxBytes), tooLong_(bytes.size() > maxBytes) {
        if (tooLong_) return;
        read_ = bytes.size();
        char* data = const_cast<char*>(bytes.data()); // only ever read
        setg(data, data, data + bytes.size());
    }

    bool tooLong() const { return tooLong_; }
    int error() const { return error_; }
    // Bytes read past the parser, which it never saw.
    std::size_t skipped() const { return skipped_; }

    enum class Scan { ok, bad, tooDeep, refused };

    // Reads the entries of a list whose opening bracket was just read, up to its closing bracket,
    // which stays to be read: the parser would keep every bracket it reads in a buffer of its own
    // until the next text or number. Each entry's text and its offset go to `each`, which says
    // whether to go on. `badAt` gets the offset of text that is no list.
    template <class Each> Scan readEntries(int maxDepth, std::size_t& badAt, Each&& each) {
        for (bool first = true;; first = false) {
            int_type c = skipSpace();
            if (first && c == ']') return Scan::ok;
            const std::size_t start = offset();
            if (const Scan s = readEntry(maxDepth); s != Scan::ok) {
                if (s == Scan::bad) badAt = offset() + 1;
                return s;
            }
            if (!each(entry_, start)) return Scan::refused;
            c = skipSpace();
            if (c == ']') return Scan::ok;
            if (c != ',') {
                badAt = offset() + 1;
                return Scan::bad;
            }
            bump();
        }
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (fd_ < 0) return traits_type::eof();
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
    static bool isSpace(int_type c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    std::size_t offset() const { return read_ - std::size_t(egptr() - gptr()); }

    char bump() {
        ++skipped_;
        return traits_type::to_char_type(sbumpc());
    }

    int_type skipSpace() {
        int_type c;
        while (isSpace(c = sgetc()))
            bump();
        return c;
    }

    // One entry's text into entry_: a list or object up to its closing bracket (brackets
    // counted outside strings), a text, or a number or literal up to what ends it.
    Scan readEntry(int maxDepth) {
        entry_.clear();
        const int_type first = sgetc();
        if (traits_type::eq_int_type(first, traits_type::eof())) return Scan::bad;
        const char c0 = traits_type::to_char_type(first);
        if (c0 == '{' || c0 == '[' || c0 == '"') {
            int depth = 0;
            bool inString = false;
            bool escaped = false;
            for (int_type c; !traits_type::eq_int_type(c = sgetc(), traits_type::eof());) {
                const char ch = bump();
                entry_.push_back(ch);
                if (inString) {
                    if (escaped)
                        escaped = false;
                    else if (ch == '\\')
                        escaped = true;
                    else if (ch == '"') {
                        inString = false;
                        if (depth == 0) return Scan::ok; // the entry is a text
                    }
                } else if (ch == '"') {
                    inString = true;
                } else if (ch == '[' || ch == '{') {
                    if (++depth > maxDepth) return Scan::tooDeep;
                } else if (ch == ']' || ch == '}') {
                    if (--depth == 0) return Scan::ok;
                }
            }
            return Scan::bad;
        }
        // A number or a literal; anything else (a byte order mark, a stray bracket) is no entry.
        if (!(c0 == '-' || (c0 >= '0' && c0 <= '9') || c0 == 't' || c0 == 'f' || c0 == 'n'))
            return Scan::bad;
        for (int_type c; !traits_type::eq_int_type(c = sgetc(), traits_type::eof());) {
            const char ch = traits_type::to_char_type(c);
            if (isSpace(c) || ch == ',' || ch == ']' || ch == '}' || ch == '[' || ch == '{' ||
                ch == '"' || ch == ':')
                break;
            entry_.push_back(bump());
        }
        return Scan::ok;
    }

    int fd_;
    std::size_t maxBytes_;
    std::size_t read_ = 0;
    bool tooLong_ = false;
    int error_ = 0;
    std::size_t skipped_ = 0;
    std::string entry_;
    std::array<char, 65536> block_{};
};

// Builds the value as nlohmann's parser reports it, handing lists over entry by entry.
class StreamBuilder {
public:
    using String = Json::string_t;

    StreamBuilder(DescriptorBuffer& input, int maxDepth, DocumentPlan& plan)
        : input_(input), maxDepth_(maxDepth), plan_(plan) {}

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

    bool start_object(std::size_t) {
        if (!deeper()) return false;
        nextList_ = nullptr;
        if (skipping_ > 0 || skipNext_) {
            skipNext_ = false;
            ++skipping_;
            return true;
        }
        // The root's open[0]; one of its objects open[1].
        if (open_.size() == 1) plan_.sectionBegins(rootKey_);
        open_.push_back(place(Json::object()));
        return true;
    }

    bool start_array(std::size_t) {
        if (!deeper()) return false;
        ListEntries* list = std::exchange(nextList_, nullptr);
        const bool kept = skipping_ == 0 && !std::exchange(skipNext_, false);
        // A list as the root is no document of ours: checked, and it stands as an empty list.
        if (kept && open_.empty()) root_ = Json::array();
        if (!kept || open_.empty()) {
            ++skipping_;
            return readEntries(nullptr);
        }
        if (list) {
            place(Json::array());
            ++skipping_;
            list->begin();
            return readEntries(list);
        }
        open_.push_back(place(Json::array()));
        return true;
    }

    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(String& k) {
        if (skipping_ > 0) return true;
        if (open_.size() == 1) rootKey_ = k;
        if (open_.size() <= 2) {
            const std::string_view section = open_.size() == 1 ? std::string_view() : rootKey_;
            if (!plan_.keeps(section, k)) {
                skipNext_ = true;
                return true;
            }
            nextList_ = plan_.list(section, k);
        }
        slot_ = &(*open_.back())[std::move(k)];
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
        errorAt_ = position + input_.skipped();
        return false;
    }

private:
    bool deeper() {
        if (++depth_ > maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        return true;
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
        nextList_ = nullptr;
        if (skipping_ > 0 || std::exchange(skipNext_, false)) return true;
        place(Json(std::forward<V>(v)));
        return true;
    }

    bool close() {
        --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        open_.pop_back();
        return true;
    }

    // The entries of the list just opened, to `list` or, without one, only checked.
    bool readEntries(ListEntries* list) {
        const bool wanted = list && list->wantsEntries();
        std::size_t badAt = 0;
        const auto scan = input_.readEntries(maxDepth_ - depth_, badAt,
                                             [&](const std::string& text, std::size_t start) {
                                                 if (!wanted && Json::accept(text)) return true;
                                                 try {
                                                     Json value = Json::parse(text);
                                                     if (wanted)
                                                         list->entry(std::move(value), text);
                                                     return true;
                                                 } catch (const nlohmann::json::parse_error& e) {
                                                     errorAt_ = start + e.byte;
                                                 } catch (const nlohmann::json::exception&) {
                                                     errorAt_ = start + 1;
                                                 }
                                                 return false;
                                             });
        switch (scan) {
        case DescriptorBuffer::Scan::ok:
            return true;
        case DescriptorBuffer::Scan::tooDeep:
            tooDeep_ = true;
            return false;
        case DescriptorBuffer::Scan::bad:
            errorAt_ = badAt;
            return false;
        case DescriptorBuffer::Scan::refused:
            return false;
        }
        return false;
    }

    DescriptorBuffer& input_;
    int maxDepth_;
    DocumentPlan& plan_;
    int depth_ = 0;
    bool tooDeep_ = false;
    std::size_t errorAt_ = 0;
    Json root_;
    std::vector<Json*> open_;         // the containers being filled, outermost first
    Json* slot_ = nullptr;            // the value of the key just read
    String rootKey_;                  // the last key read in the root
    ListEntries* nextList_ = nullptr; // who reads the next value when it is a list
    bool skipNext_ = false;           // the next value is left out
    int skipping_ = 0;                // levels open inside a value left out
};

} // namespace

namespace {

Json readFrom(DescriptorBuffer& buffer, const std::string& name, int maxDepth, DocumentPlan& plan) {
    std::istream in(&buffer);
    StreamBuilder builder(buffer, maxDepth, plan);
    bool parsed = false;
    try {
        if (!buffer.tooLong()) parsed = Json::sax_parse(in, &builder);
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

} // namespace

Json readDocumentStream(int fd, const std::string& name, std::size_t maxBytes, int maxDepth,
                        DocumentPlan& plan) {
    DescriptorBuffer buffer(fd, maxBytes);
    return readFrom(buffer, name, maxDepth, plan);
}

Json readDocumentStream(std::string_view bytes, std::size_t maxBytes, int maxDepth,
                        DocumentPlan& plan) {
    DescriptorBuffer buffer(bytes, maxBytes);
    return readFrom(buffer, "", maxDepth, plan);
}

} // namespace velmo
