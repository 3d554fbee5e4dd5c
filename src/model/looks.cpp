/*
 * Keeps saved looks in one JSON file, puts saved or starter looks on a style, and copies pictures
 * into the application's folder. Loading goes entry by entry and reports failures as a count,
 * while saving first decodes the old file as one whole list and has it kept aside if that throws.
 * Nothing is cached: a lookup by name reads the file again, then goes through the starter table.
 */
#include "model/looks.h"

#include "model/json.h"
#include "model/string_table.h"

#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <system_error>
#include <unistd.h>

namespace velmo {

namespace fs = std::filesystem;

Looks::Looks(fs::path appFolder) : appFolder_(std::move(appFolder)) {}

namespace {

// Reads the list in one go, without the entry-by-entry reading of load(). save() drops the result
// and only cares whether this throws. The file type is tested before reading, because reading a
// pipe could block.
std::vector<Look> decodeLooks(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw DecodeError("not a regular file");
    return json::read<std::vector<Look>>(json::parse(readFile(file, Looks::maxBytes)));
}

bool isThere(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Keeps an unreadable looks.json under a free name beside it. link() never replaces a file, so a
// damaged file kept earlier is never lost either.
void moveAside(const fs::path& file) {
    // The first name tried is "looks.damaged.json", then "looks.damaged 2.json", and so on until
    // one is free.
    for (int n = 1;; ++n) {
        fs::path kept = file.parent_path() / (n == 1 ? std::string("looks.damaged.json")
                                                     : fmt::format("looks.damaged {}.json", n));
        // The second name is made before the first is removed, so the content has a name at every
        // moment.
        if (::link(file.c_str(), kept.c_str()) == 0) {
            ::unlink(file.c_str());
            return;
        }
        // Only a taken name leads to the next number. Any other failure throws, which ends save()
        // before it writes over the file.
        if (errno != EEXIST)
            throw VelmoError("Couldn't keep the unreadable “%1”: %2.",
                             {file.filename().string(), std::strerror(errno)});
    }
}

} // namespace

// Reading problems end up in the count instead of being thrown, and a missing file gives an empty
// list with a count of 0.
std::vector<Look> Looks::load(int* unreadable) const {
    // Must exist before the reading starts, so that what is reported through the static add() is
    // in its count.
    json::SkippedEntries skipped;
    std::vector<Look> looks;
    const fs::path file = storeURL();
    try {
        std::error_code ec;
        // symlink_status() sees a link whose target is gone, so that case counts as one unreadable
        // file and not as an empty store.
        if (fs::exists(fs::symlink_status(file, ec))) {
            if (!fs::is_regular_file(file, ec)) throw DecodeError("not a regular file");
            looks = json::readEach<Look>(json::parse(readFile(file, Looks::maxBytes)));
        }
    } catch (const std::exception&) {
        json::SkippedEntries::add(1);
    }
    if (unreadable) *unreadable = skipped.count();
    return looks;
}

void Looks::save(const std::vector<Look>& looks) const {
    std::error_code ec;
    fs::create_directories(appFolder_, ec);
    if (ec)
        throw VelmoError("Couldn't create the folder “%1”: %2.",
                         {appFolder_.string(), ec.message()});
    // Encoded before the old file is touched: if this throws, looks.json is still in place.
    std::string bytes = json::encodeRecord(looks);
    const fs::path file = storeURL();
    // A folder or a link in the file's place can't be kept aside or written over: say what is in
    // the way and where, so the user can move it.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw VelmoError("“%1” is a folder or a link, not the file of saved looks, so the look "
                         "can't be saved. Move or rename it, then save the look again.",
                         {file.string()});
    if (isThere(file)) {
        try {
            decodeLooks(file);
        } catch (const std::exception&) {
            // If this throws, the write below is not reached and the unreadable file stays under
            // its own name.
            moveAside(file);
        }
    }
    writeFileAtomically(file, bytes);
}

fs::path Looks::keep(const fs::path& picture, std::string_view folder) const {
    const fs::path dir = appFolder_ / folder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw VelmoError("Couldn't create the folder “%1”: %2.", {dir.string(), ec.message()});
    std::string ext = picture.extension().string();
    // extension() includes the dot and the name below adds its own, so "sea.png" leaves "png"
    // here.
    if (!ext.empty()) ext.erase(0, 1);
    const fs::path copy = dir / (Uuid::random().string() + "." + ext);
    // With copy_options::none an existing target is an error, so no picture already kept is
    // replaced.
    fs::copy_file(picture, copy, fs::copy_options::none, ec);
    if (ec)
        throw VelmoError("Couldn't copy “%1”: %2.", {picture.filename().string(), ec.message()});
    return copy;
}

namespace {

// An empty or unknown name gives the neutral tone, which is static so that the returned reference
// stays valid.
const Tone& namedTone(std::string_view name) {
    for (const auto& named : Tone::looks())
        if (!name.empty() && named.name == name) return named.tone;
    static const Tone neutral;
    return neutral;
}

} // namespace

namespace {

// What a starter sets; an absent value leaves the style's own.
struct StarterLook {
    std::string_view name;
    std::string_view background;
    double padding;
    std::optional<double> radius;
    std::optional<double> shadow;
    ScreenFrame frame;
    std::optional<FrameTheme> frameTheme;
    double flow;
    std::string_view tone; // a named grade, or empty for the neutral one
};

// An empty {} leaves the style's value alone: Launch keeps radius and shadow, Bold and Cinema keep
// the frame theme. A flow of 0 or a tone of "" is different: both are written and reset what the
// style had.
constexpr std::array<StarterLook, 6> kStarters = {{
    {textKey("Studio"), "graphite", 0.08, 14, 0.8, ScreenFrame::macOS, FrameTheme::automatic, 0,
     ""},
    {textKey("Soft Light"), "mist", 0.09, 16, 0.5, ScreenFrame::macOS, FrameTheme::light, 0, ""},
    {textKey("Launch"), "peach", 0.06, {}, {}, ScreenFrame::macbook, FrameTheme::light, 0, ""},
    {textKey("Web Demo"), "sky", 0.07, 16, 0.6, ScreenFrame::browser, FrameTheme::light, 0, ""},
    {textKey("Bold"), "aurora", 0.08, 24, 0.8, ScreenFrame::none, {}, 0.5, textKey("Vivid")},
    {textKey("Cinema"), "graphite", 0.05, 10, 0.9, ScreenFrame::none, {}, 0, textKey("Cinema")},
}};

// The index is a template parameter because Starter::change is a plain function pointer and can
// carry no data; each index gives a function of its own. Fields not assigned here, such as crop,
// aspect and logo, stay as they were.
template <std::size_t I> void applyStarter(Style& s) {
    const StarterLook& look = kStarters[I];
    s.background = std::string(look.background);
    s.padding = look.padding;
    if (look.radius) s.radius = *look.radius;
    if (look.shadow) s.shadow = *look.shadow;
    s.frame = look.frame;
    if (look.frameTheme) s.frameTheme = *look.frameTheme;
    s.flow = look.flow;
    s.tone = namedTone(look.tone);
}

} // namespace

// Name and function must come from the same index, or a starter would apply another one's values.
// A new entry in kStarters also needs a line here and larger array sizes.
const std::array<Looks::Starter, 6>& Looks::starters() {
    static const std::array<Starter, 6> list = {{
        {kStarters[0].name, &applyStarter<0>},
        {kStarters[1].name, &applyStarter<1>},
        {kStarters[2].name, &applyStarter<2>},
        {kStarters[3].name, &applyStarter<3>},
        {kStarters[4].name, &applyStarter<4>},
        {kStarters[5].name, &applyStarter<5>},
    }};
    return list;
}

Style Looks::applied(const Look& look, const Style& current) {
    Style out = look.style;
    out.crop = current.crop;
    out.aspect = current.aspect;
    return out;
}

std::optional<Style> Looks::styled(std::string_view name, const Style& current) const {
    // A saved look hides a starter of the same name. If the file can't be read, load() gives no
    // looks and the starters are still found.
    for (const Look& look : load())
        if (look.name == name) return applied(look, current);
    for (const Starter& starter : starters()) {
        if (starter.name != name) continue;
        Style out = current;
        starter.change(out);
        return out;
    }
    return std::nullopt;
}

std::vector<std::string> Looks::missing(const Style& style) {
    // A pipe or device where a picture should be is never read, so it counts as gone.
    const auto usable = [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    };
    std::vector<std::string> gone;
    // The path matters only while the background is "image"; one left over beside another
    // background is not reported.
    if (style.background == "image" && style.imagePath && !usable(*style.imagePath))
        gone.emplace_back(untranslated("background image"));
    if (style.logo && !usable(style.logo->path)) gone.emplace_back("logo");
    return gone;
}

Look Look::fromJson(const Json& j) {
    return json::readStrict<Look>(j);
}

Json Look::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
