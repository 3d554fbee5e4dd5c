/*
 * Reads a take document through a plan that tells the stream which keys to build and which lists
 * to hand over entry by entry, and writes one back a field at a time. The plan collects the list
 * entries while the stream runs; the rest is decoded with those lists empty, and fill then moves
 * the entries into the record. A summary read still checks the recording's three tracks but keeps
 * at most their text, in StoredTracks, which encodeTakeDocument can put back without parsing it.
 */
#include "model/take_document.h"

#include "model/document_stream.h"
#include "model/json.h"
#include "model/project.h"

#include <map>
#include <memory>

namespace velmo {

// Serves both as the lookup of a track's text and as the test of whether a key names a track: null
// means it doesn't.
std::string* StoredTracks::of(std::string_view key) {
    if (key == "cursor") return &cursor;
    if (key == "clicks") return &clicks;
    if (key == "activity") return &activity;
    return nullptr;
}

namespace {

// The type of the member a field points at, without const or reference, so that it matches the
// specializations below.
template <class R, class F>
using MemberOf =
    std::remove_cvref_t<decltype(std::declval<const R&>().*(std::declval<F>().member))>;

// The entry type of a list member, optional or not, and void for a member that is no list.
// RecordLists uses the void to pass over such fields at compile time.
template <class M> struct ListItem { using type = void; };
template <class T> struct ListItem<std::vector<T>> { using type = T; };
template <class T> struct ListItem<std::optional<std::vector<T>>> { using type = T; };

// Types whose array in the JSON is one value, to be built whole and not read entry by entry.
template <class M>
constexpr bool isGeometry =
    std::is_same_v<M, Point> || std::is_same_v<M, Size> || std::is_same_v<M, Rect>;
template <class M> constexpr bool isGeometry<std::optional<M>> = isGeometry<M>;

// Entries only checked as JSON: lists that are no field of ours.
class CheckedOnly final : public ListEntries {
public:
    bool wantsEntries() const override { return false; }
    void entry(Json&&, std::string_view) override {}
};

// Whether the strict record T's reader would refuse `j` for being no object or lacking a
// required key: said without the cost of an exception, as a lenient list may hold millions of
// such entries. Every entry of the edit's lists is a strict record.
template <class T> bool plainlyUnreadable(const Json& j) {
    // A type without fields() can't be judged here and goes on to its codec.
    if constexpr (requires { T::fields(); }) {
        if (!j.is_object()) return true;
        bool lacks = false;
        auto lacking = [&](const auto& f) {
            // An optional field may be absent. For a required one null counts as lacking: where a
            // and b are required, {"a": 1, "b": null} is refused.
            if constexpr (!json::isOptional<MemberOf<T, decltype(f)>>) {
                const auto it = j.find(f.key);
                lacks = lacks || it == j.end() || it->is_null();
            }
        };
        std::apply([&](const auto&... f) { (lacking(f), ...); }, T::fields());
        return lacks;
    }
    return false;
}

// The entries of one list field, each read by its record's own reader.
template <class T> class FieldEntries final : public ListEntries {
public:
    // `strict` chooses between failing and skipping at a bad entry, `keep` whether items is
    // filled. `text`, if not null, receives the entries as stored; it isn't owned and has to
    // outlive the read.
    FieldEntries(std::string path, bool strict, bool keep, std::string* text)
        : path_(std::move(path)), strict_(strict), keep_(keep), text_(text) {}

    std::vector<T> items;
    // Tells a list that was read and found empty from one that never came, which fillOne leaves
    // alone.
    bool seen = false;

    void reset() {
        items.clear();
        seen = false;
    }

    void begin() override {
        // When a key comes twice the last list counts: the items and text of the earlier one are
        // dropped and the indexes start at 0 again.
        reset();
        seen = true;
        index_ = 0;
        if (text_) text_->clear();
    }

    void entry(Json&& value, std::string_view stored) override {
        const std::size_t index = index_++;
        // Only lenient lists take this short way; a strict one needs the codec's message for its
        // error.
        if (!strict_ && plainlyUnreadable<T>(value)) {
            json::SkippedEntries::add(1);
            return;
        }
        std::optional<T> item;
        std::string why;
        try {
            item = json::Codec<T>::read(value);
        } catch (const DecodeError& e) {
            why = e.message();
        } catch (const nlohmann::json::exception&) {
            why = "unreadable";
        }
        if (!item) {
            // The sentence leads to the entry, as in `"recording": "clicks": [3]: ` followed by
            // the reason. In a checkpoint the section is empty and the path starts at the field.
            if (strict_) json::fail(path_ + "[" + std::to_string(index) + "]: " + why);
            json::SkippedEntries::add(1);
            return;
        }
        // Text is kept only for the recording's lists, which are strict, so every entry before
        // this one was accepted and an index above 0 means a comma is due. Entries a and b give
        // `a,b`, without brackets.
        if (text_) {
            if (index > 0) text_->push_back(',');
            *text_ += stored;
        }
        // In a summary the entry has been decoded all the same, so a damaged track is refused just
        // as in a whole read.
        if (keep_) items.push_back(std::move(*item));
    }

private:
    std::string path_;
    bool strict_;
    bool keep_;
    std::string* text_;
    std::size_t index_ = 0;
};

// The list fields of one record of the document: the recording (strict) or the edit (lenient).
template <class R> class RecordLists {
public:
    // Makes one entry reader for each list field of R, found at compile time from the type of its
    // member.
    RecordLists(const char* section, bool strict, TakeRead how, StoredTracks* tracks) {
        std::apply(
            [&](const auto&... f) {
                (add<typename ListItem<MemberOf<R, decltype(f)>>::type>(section, f.key, strict, how,
                                                                        tracks),
                 ...);
            },
            R::fields());
    }

    // The list field `key`'s entries; null to build it (a point, a size); a field of another
    // type is only checked, as its reader refuses any list the same way.
    ListEntries* list(std::string_view key) {
        if (auto it = lists_.find(key); it != lists_.end()) return it->second.get();
        bool geometry = false;
        std::apply(
            [&](const auto&... f) {
                ((geometry = geometry || (key == f.key && isGeometry<MemberOf<R, decltype(f)>>)),
                 ...);
            },
            R::fields());
        return geometry ? nullptr : &checked_;
    }

    void restart() {
        std::apply([&](const auto&... f) { (restartOne(f), ...); }, R::fields());
    }

    // Puts what the lists read into `record`, decoded from the document with them empty.
    void fill(R& record) {
        std::apply([&](const auto&... f) { (fillOne(record, f), ...); }, R::fields());
    }

private:
    template <class T>
    void add(const char* section, const char* key, bool strict, TakeRead how,
             StoredTracks* tracks) {
        if constexpr (!std::is_void_v<T>) {
            std::string* text = nullptr;
            bool keep = true;
            if (how == TakeRead::summary && std::string_view(section) == "recording") {
                // `probe` is there only to ask whether the key names a track. A summary drops the
                // items of such a list, and keeps its text only if the caller gave a place for it.
                if (StoredTracks probe; probe.of(key)) {
                    keep = false;
                    if (tracks) text = tracks->of(key);
                }
            }
            const std::string path = *section ? std::string("\"") + section + "\": " : "";
            lists_.emplace(key, std::make_unique<FieldEntries<T>>(
                                    path + "\"" + key + "\": ", strict, keep, text));
        }
    }

    template <class F>
    FieldEntries<typename ListItem<MemberOf<R, F>>::type>* entriesOf(const F& f) {
        // The cast relies on add having stored a FieldEntries of this same item type under this
        // key. Fields that are no list have no entry in the map, so callers test for void first.
        return static_cast<FieldEntries<typename ListItem<MemberOf<R, F>>::type>*>(
            lists_.at(f.key).get());
    }

    template <class F> void restartOne(const F& f) {
        if constexpr (!std::is_void_v<typename ListItem<MemberOf<R, F>>::type>)
            entriesOf(f)->reset();
    }

    template <class F> void fillOne(R& record, const F& f) {
        using M = MemberOf<R, F>;
        if constexpr (!std::is_void_v<typename ListItem<M>::type>) {
            auto* entries = entriesOf(f);
            // A list the document doesn't hold stays as the decode left it.
            if (!entries->seen) return;
            auto& into = record.*f.member;
            if constexpr (json::isOptional<M>) {
                // Whether an optional list is present is for the decode to say; the items go only
                // into one that is.
                if (into) *into = std::move(entries->items);
            } else {
                into = std::move(entries->items);
            }
        }
    }

    // The transparent std::less<> lets list() search by string_view without building a string.
    std::map<std::string, std::unique_ptr<ListEntries>, std::less<>> lists_;
    CheckedOnly checked_;
};

template <class R> bool isField(std::string_view key) {
    bool found = false;
    std::apply([&](const auto&... f) { ((found = found || key == f.key), ...); }, R::fields());
    return found;
}

// What a take document's reader keeps: the fields of the file, its recording, edit and
// metadata; every other value is checked and dropped.
class TakePlan final : public DocumentPlan {
public:
    TakePlan(TakeRead how, StoredTracks* tracks)
        : recording_("recording", true, how, tracks), edit_("edit", false, how, tracks) {}

    bool keeps(std::string_view section, std::string_view key) const override {
        // An empty section is the top level of the document.
        if (section.empty()) return isField<ProjectFile>(key);
        if (section == "recording") return isField<Recording>(key);
        if (section == "edit") return isField<Edit>(key);
        if (section == "metadata") return isField<RecordingMetadata>(key);
        return false; // inside a value that is no object of ours: refused as it is
    }

    ListEntries* list(std::string_view section, std::string_view key) override {
        if (section == "recording") return recording_.list(key);
        if (section == "edit") return edit_.list(key);
        return &checked_;
    }

    void sectionBegins(std::string_view section) override {
        // When a section comes twice, lists read in the first must not be filled into the record
        // decoded from the second.
        if (section == "recording") recording_.restart();
        if (section == "edit") edit_.restart();
    }

    void fill(ProjectFile& file) {
        recording_.fill(file.recording);
        edit_.fill(file.edit);
    }

private:
    RecordLists<Recording> recording_;
    RecordLists<Edit> edit_;
    CheckedOnly checked_;
};

} // namespace

namespace {

// Decodes first and fills second, since the decode would otherwise overwrite the lists. Filling
// moves the items out of the plan, so a plan serves one read.
ProjectFile readWith(TakePlan& plan, TakeRead how, const Json& document) {
    ProjectFile file = json::read<ProjectFile>(document);
    plan.fill(file);
    // Taken from the way of reading, not from the document, so that a summary's empty tracks can
    // be told from a recording that has none.
    file.recording.tracksLeftOut = how == TakeRead::summary;
    return file;
}

// What a recording checkpoint's reader keeps: the recording's fields, its lists entry by entry.
class RecordingPlan final : public DocumentPlan {
public:
    // Here the recording is the root of the document, so its section is the empty one, and its
    // tracks are kept in full.
    RecordingPlan() : recording_("", true, TakeRead::whole, nullptr) {}

    bool keeps(std::string_view section, std::string_view key) const override {
        if (section.empty()) return isField<Recording>(key);
        return section == "osInsets";
    }

    ListEntries* list(std::string_view section, std::string_view key) override {
        if (section.empty()) return recording_.list(key);
        return &checked_;
    }

    // The lists belong to the root, so no inner section has to start them over.
    void sectionBegins(std::string_view) override {}

    void fill(Recording& recording) { recording_.fill(recording); }

private:
    RecordLists<Recording> recording_;
    CheckedOnly checked_;
};

} // namespace

Recording readRecordingDocument(int fd, const std::string& name) {
    RecordingPlan plan;
    Recording recording = json::read<Recording>(
        readDocumentStream(fd, name, Project::maxDocumentBytes, Project::maxDocumentDepth, plan));
    plan.fill(recording);
    return recording;
}

ProjectFile readTakeDocument(int fd, const std::string& name, TakeRead how, StoredTracks* tracks) {
    TakePlan plan(how, tracks);
    // The stream runs as an argument, so it has put the entries into `plan` before the body of
    // readWith begins.
    return readWith(
        plan, how,
        readDocumentStream(fd, name, Project::maxDocumentBytes, Project::maxDocumentDepth, plan));
}

ProjectFile readTakeDocument(std::string_view bytes, std::size_t maxBytes) {
    // A text of exactly maxBytes still passes.
    if (bytes.size() > maxBytes) json::fail("the file is too large");
    TakePlan plan(TakeRead::whole, nullptr);
    return readWith(plan, TakeRead::whole,
                    readDocumentStream(bytes, maxBytes, Project::maxDocumentDepth, plan));
}

namespace {

// Declared ahead because appendValue and appendRecord call each other, from the file down to its
// recording and edit.
template <class R> void appendRecord(std::string& out, const R& record, const StoredTracks* tracks);

template <class M> void appendValue(std::string& out, const M& value, const StoredTracks* tracks) {
    if constexpr (std::is_same_v<M, Recording> || std::is_same_v<M, Edit>) {
        appendRecord(out, value, tracks);
    } else if constexpr (json::isList<M>) {
        out.push_back('[');
        // Only one entry at a time becomes a Json value, so a long list never stands in memory as
        // a whole tree.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) out.push_back(',');
            out += json::encode(json::Codec<typename M::value_type>::write(value[i]));
        }
        out.push_back(']');
    } else {
        out += json::encode(json::Codec<M>::write(value));
    }
}

// As json::writeFields and json::encode write it, a field at a time.
template <class R>
void appendRecord(std::string& out, const R& record, const StoredTracks* tracks) {
    out.push_back('{');
    bool first = true;
    auto one = [&](const auto& f) {
        const auto& value = record.*f.member;
        using M = std::remove_cvref_t<decltype(value)>;
        if constexpr (json::isOptional<M>) {
            // Leaves before the comma is written and `first` is cleared, so a skipped field leaves
            // no stray comma, even at the start.
            if (!value) return;
        }
        if (!first) out.push_back(',');
        first = false;
        out += json::encode(Json(f.key));
        out.push_back(':');
        if constexpr (std::is_same_v<R, Recording>) {
            // The kept text stands in for the recording's own list, which a summary left empty. It
            // has no brackets of its own, so they are added here, and an empty text gives `[]`.
            if (const std::string* text = tracks ? tracks->of(f.key) : nullptr) {
                out.push_back('[');
                out += *text;
                out.push_back(']');
                return;
            }
        }
        if constexpr (json::isOptional<M>)
            appendValue(out, *value, tracks);
        else
            appendValue(out, value, tracks);
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, R::fields());
    out.push_back('}');
}

} // namespace

std::string encodeTakeDocument(const ProjectFile& file, const StoredTracks* tracks) {
    std::string out;
    if (tracks) {
        // The text once without the tracks, for the length of the whole: a long take's text is
        // then never copied as it grows.
        appendRecord(out, file, static_cast<const StoredTracks*>(nullptr));
        // With 900 bytes of document and tracks of 5000, 300 and 200 bytes, this reserves 6400;
        // clearing afterwards drops the text but leaves the room for the second pass.
        out.reserve(out.size() + tracks->cursor.size() + tracks->clicks.size() +
                    tracks->activity.size());
        out.clear();
    }
    appendRecord(out, file, tracks);
    return out;
}

} // namespace velmo
