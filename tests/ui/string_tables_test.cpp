// The shipped string tables against the program's sources: every English text the window
// application looks up has an entry in every table, with the same placeholders, and no text reaches
// the user without a lookup (a name in a table, a sentence in a ?: branch, an option field or a
// constant is marked where it is written).

#include "model/json.h"
#include "test_paths.h"
#include "ui/kit/string_tables.h"
#include "ui/library/settings_choices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

struct Found {
    std::map<std::string, std::string> keys; // text -> first place it is looked up
    std::vector<std::string> problems;       // lookups no table can answer, texts without one
};

// The source with comments blanked out, string and character literals kept.
std::string withoutComments(const std::string& src) {
    std::string out = src;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool digitSeparator =
            out[i] == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(out[i - 1]));
        if ((out[i] == '"' || out[i] == '\'') && !digitSeparator) {
            const char quote = out[i];
            for (++i; i < out.size() && out[i] != quote; ++i)
                if (out[i] == '\\') ++i;
        } else if (out.compare(i, 2, "//") == 0) {
            for (; i < out.size() && out[i] != '\n'; ++i)
                out[i] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            auto end = out.find("*/", i + 2);
            end = end == std::string::npos ? out.size() : end + 2;
            for (; i < end; ++i)
                if (out[i] != '\n') out[i] = ' ';
            --i;
        }
    }
    return out;
}

void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads adjacent string literals from `i` (just past the opening bracket and any spaces);
// false when the argument doesn't start with one.
bool readLiterals(const std::string& s, std::size_t& i, std::string& text, std::string& problem) {
    bool any = false;
    while (i < s.size() && s[i] == '"') {
        any = true;
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] != '\\') {
                text += s[i];
                continue;
            }
            const char c = s[++i];
            switch (c) {
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case '"':
            case '\\':
            case '\'':
                text += c;
                break;
            case 'u': // a character by its code point, below U+10000
                if (i + 4 < s.size()) {
                    appendUtf8(text, std::stoul(s.substr(i + 1, 4), nullptr, 16));
                    i += 4;
                    break;
                }
                [[fallthrough]];
            default:
                problem = std::string("an escape \\") + c + " the check can't read";
            }
        }
        ++i;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
            ++i;
    }
    return any;
}

bool isIdentifier(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The name called just before the bracket at `open` ("setText", "syslog::error"), or "".
std::string calledName(const std::string& s, std::size_t open) {
    std::size_t end = open;
    while (end > 0 && std::isspace(static_cast<unsigned char>(s[end - 1])))
        --end;
    std::size_t begin = end;
    while (begin > 0 && (isIdentifier(s[begin - 1]) || s[begin - 1] == ':'))
        --begin;
    return s.substr(begin, end - begin);
}

std::string lastPart(const std::string& name) {
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

// The calls whose brackets hold `at`, innermost first, up to the start of the statement.
std::vector<std::string> enclosingCalls(const std::string& s, const std::vector<bool>& quoted,
                                        std::size_t at) {
    std::vector<std::string> calls;
    int depth = 0;
    for (std::size_t i = at; i-- > 0;) {
        if (quoted[i]) continue;
        const char c = s[i];
        if (c == ')' || c == ']' || c == '}') {
            ++depth;
        } else if (c == '(' || c == '[' || c == '{') {
            if (depth > 0) {
                --depth;
                continue;
            }
            const std::string name = calledName(s, i);
            if (c == '(') calls.push_back(name);
            if (c == '{') {
                // A block, not a braced list: the statement started there.
                std::size_t j = i;
                while (j > 0 && std::isspace(static_cast<unsigned char>(s[j - 1])))
                    --j;
                if (j == 0 || s[j - 1] == ')' || s[j - 1] == ']' || s[j - 1] == ';' ||
                    s[j - 1] == '}' || name == "else" || name == "try" || name == "do" ||
                    name == "const" || name == "override" || name == "noexcept" ||
                    name == "mutable")
                    break;
            }
        } else if (c == ';' && depth == 0) {
            break;
        }
    }
    return calls;
}

// Lookups: the text they are given is an English key of the string tables. `untranslated` marks
// a text that stays as it is.
const std::set<std::string> kLookups = {"i18n",      "localized",   "textKey",     "VelmoError",
                                        "FileError", "EncodeError", "untranslated"};

// Calls that put their texts before the user, whatever the text looks like.
const std::set<std::string> kShown = {"setText",
                                      "setToolTip",
                                      "setPlaceholderText",
                                      "setWindowTitle",
                                      "setAccessibleName",
                                      "setAccessibleDescription",
                                      "setStatusTip",
                                      "setWhatsThis",
                                      "setTitle",
                                      "addItem",
                                      "addAction",
                                      "addMenu",
                                      "addTab",
                                      "setTabText",
                                      "setItemText",
                                      "setInformativeText",
                                      "setLabelText",
                                      "plainLabel",
                                      "QLabel",
                                      "QPushButton",
                                      "QCheckBox",
                                      "QRadioButton",
                                      "QAction",
                                      "QGroupBox",
                                      "QMenu",
                                      "SectionLabel",
                                      "setSuffix",
                                      "setPrefix",
                                      "setError",
                                      "setNotice",
                                      "showMessage"};

// Calls whose texts never reach a person as interface text: logs, names for Qt, the system and
// its services, style sheets, the record readers' details, the program's own faults.
bool notShown(const std::string& call) {
    static const std::set<std::string> names = {
        "setObjectName", "setStyleSheet", "findChild",        "findChildren", "setProperty",
        "QKeySequence",  "fprintf",       "snprintf",         "fail",         "DecodeError",
        "static_assert", "assert",        "invalid_argument", "logic_error",  "runtime_error",
        "getenv"};
    for (const char* prefix : {"syslog::", "pw_", "pa_", "g_"})
        if (call.rfind(prefix, 0) == 0) return true;
    return names.count(call) > 0 || names.count(lastPart(call)) > 0;
}

enum class Place { shown, notShown, unknown };

// Where a text goes: shown when it is handed (through Qt's string types) to a call that shows it,
// not shown inside a call that never does, and a name for Qt when it is a Qt literal nothing
// shows (a font, a style, a D-Bus member).
Place placeOf(const std::vector<std::string>& calls) {
    static const std::set<std::string> wrappers = {"QStringLiteral", "QLatin1String", "QString",
                                                   "fromUtf8",       "fromStdString", "string"};
    bool qtLiteral = false;
    for (const std::string& call : calls) {
        const std::string last = lastPart(call);
        if (wrappers.count(last)) {
            qtLiteral = qtLiteral || last == "QStringLiteral" || last == "QLatin1String";
            continue;
        }
        if (kShown.count(last)) return Place::shown;
        break;
    }
    if (std::any_of(calls.begin(), calls.end(), notShown)) return Place::notShown;
    return qtLiteral ? Place::notShown : Place::unknown;
}

bool hasWordLetters(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (std::isalpha(static_cast<unsigned char>(text[i])) &&
            std::isalpha(static_cast<unsigned char>(text[i + 1])))
            return true;
    return false;
}

// Whether a text reads as words for a person: two words, or one capitalised word ("Sunset").
// Keys, names for the system and file names ("velmo.notchBar", "ReadOne", "Demo.mp4") don't.
bool readsAsWords(std::string text) {
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at))
        text.erase(
            at,
            at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1])) ? 2 : 1);
    static const std::regex twoWords("[A-Za-z]{2,} [A-Za-z]{2,}");
    static const std::regex capitalised("[A-Z][a-z]+");
    return std::regex_search(text, twoWords) || std::regex_match(text, capitalised);
}

void scan(const fs::path& file, const std::string& shownName, Found& found) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string src = withoutComments(buffer.str());
    // Which characters lie inside string or character literals.
    std::vector<bool> quoted(src.size(), false);
    std::vector<std::size_t> literals; // where each run of adjacent string literals starts
    for (std::size_t i = 0; i < src.size(); ++i) {
        const bool digitSeparator = src[i] == '\'' && i > 0 && isIdentifier(src[i - 1]);
        if ((src[i] != '"' && src[i] != '\'') || digitSeparator) continue;
        const char quote = src[i];
        const bool joined = quote == '"' && !literals.empty() && [&] {
            std::size_t j = i;
            while (j > 0 && std::isspace(static_cast<unsigned char>(src[j - 1])))
                --j;
            return j > 0 && src[j - 1] == '"' && quoted[j - 1];
        }();
        if (quote == '"' && !joined) literals.push_back(i);
        quoted[i] = true;
        for (++i; i < src.size() && src[i] != quote; ++i) {
            quoted[i] = true;
            if (src[i] == '\\' && i + 1 < src.size()) quoted[++i] = true;
        }
        if (i < src.size()) quoted[i] = true;
    }
    auto whereIs = [&](std::size_t at) {
        const auto line = std::count(src.begin(), src.begin() + static_cast<long>(at), '\n');
        return shownName + ":" + std::to_string(line + 1);
    };
    for (const std::size_t at : literals) {
        // A raw literal is a program's text (a shader), never a person's.
        if (at > 0 && src[at - 1] == 'R') continue;
        std::size_t i = at;
        std::string text, problem;
        readLiterals(src, i, text, problem);
        const std::string where = whereIs(at);
        std::size_t open = at;
        while (open > 0 && std::isspace(static_cast<unsigned char>(src[open - 1])))
            --open;
        const bool firstArgument = open > 0 && src[open - 1] == '(';
        const std::string call = firstArgument ? lastPart(calledName(src, open - 1)) : "";
        if (firstArgument && kLookups.count(call)) {
            if (!problem.empty())
                found.problems.push_back(where + ": " + problem);
            else if (src[i] != ')' && src[i] != ',')
                found.problems.push_back(where + ": \"" + text +
                                         "\" is joined to other text before the lookup, so no "
                                         "table can hold it; use %1 placeholders");
            else if (call != "untranslated")
                found.keys.emplace(text, where);
            continue;
        }
        // A file or folder name joined to a path.
        if (open > 0 && src[open - 1] == '/') continue;
        const Place place = placeOf(enclosingCalls(src, quoted, at));
        const bool toUser = place == Place::shown ? hasWordLetters(text)
                                                  : place == Place::unknown && readsAsWords(text);
        if (toUser)
            found.problems.push_back(where + ": \"" + text +
                                     "\" can reach the user without a lookup: mark it with "
                                     "textKey() where it is written and look it up where it is "
                                     "shown, or with untranslated() if it stays as it is");
    }
}

// Every lookup of the window application's texts, and every text that reaches it without one. The
// command line's own files (and the automation runs only it asks for) are left out: its output
// stays English for the scripts that read it. The installer's sentences are shown by the settings
// window too. The fakes stand in for devices in tests only.
Found lookedUpTexts() {
    Found found;
    const fs::path root = fs::path(VELMO_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const auto relative = fs::relative(entry.path(), root).string();
        if ((relative.rfind("app/cli", 0) == 0 && relative != "app/cli_install.cpp") ||
            relative == "app/render_test.cpp" || relative == "app/saved_automation.cpp" ||
            relative.rfind("platform/fake/", 0) == 0)
            continue;
        scan(entry.path(), relative, found);
    }
    return found;
}

std::multiset<std::string> placeholders(const std::string& text) {
    std::multiset<std::string> out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9')
            out.insert(text.substr(i, 2));
    return out;
}

std::vector<std::string> shippedLanguages() {
    std::vector<std::string> codes;
    for (const auto& entry :
         fs::directory_iterator(fs::path(VELMO_SOURCE_DIR) / "src/ui/translations"))
        if (entry.path().extension() == ".json") codes.push_back(entry.path().stem().string());
    std::sort(codes.begin(), codes.end());
    return codes;
}

TEST(StringTablesTest, EveryLookedUpTextHasAnEntryWithItsPlaceholdersInEveryTable) {
    const auto found = lookedUpTexts();
    for (const auto& problem : found.problems)
        ADD_FAILURE() << problem;
    ASSERT_GT(found.keys.size(), 100u) << "the scan found too few lookups to be right";
    // A text that is only part of a word or a lone placeholder can't be translated.
    for (const auto& [text, where] : found.keys)
        EXPECT_FALSE(text.empty() || text == "%1") << where << ": looks up \"" << text << "\"";

    const auto codes = shippedLanguages();
    ASSERT_FALSE(codes.empty());
    for (const auto& code : codes) {
        SCOPED_TRACE(code);
        const auto& rows = ui::interfaceLanguages();
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [&](const auto& row) { return row.code == code; }) &&
                    code != "en")
            << "a table for a language the settings don't list";
        EXPECT_TRUE(ui::hasStringTable(code));
        const auto table = ui::loadStringTable(code); // as compiled into the program
        ASSERT_TRUE(table) << "the " << code << " table can't be read";
        std::string missing;
        for (const auto& [text, where] : found.keys) {
            auto entry = table->find(text);
            if (entry == table->end() || entry->second.empty()) {
                missing += "  " + Json(text).dump() + ": \"\",  // " + where + "\n";
                continue;
            }
            EXPECT_EQ(placeholders(entry->second), placeholders(text))
                << code << ": the translation of \"" << text << "\" has other placeholders";
        }
        EXPECT_TRUE(missing.empty()) << code << " lacks these texts:\n" << missing;
    }
}

// The sentences an export, a sequence build and an import fail with come from these files: each
// one has a German entry of its own, so a failure never shows in English in the German interface.
TEST(StringTablesTest, EveryFailureOfAnExportASequenceBuildAndAnImportIsInGerman) {
    const auto german = ui::loadStringTable("de");
    ASSERT_TRUE(german);
    const struct {
        const char* operation;
        std::vector<const char*> files;
    } rows[] = {
        {"export",
         {"render/composition/exporter.cpp", "render/composition/composition_video_reader.cpp",
          "render/composition/composition_builder.cpp", "render/composition/export_destination.cpp",
          "platform/ffmpeg/movie_writer.cpp", "platform/ffmpeg/video_encoder.cpp",
          "platform/ffmpeg/audio_encoder.cpp", "platform/ffmpeg/video_reader.cpp",
          "platform/ffmpeg/audio_reader.cpp", "platform/ffmpeg/gif_writer.cpp"}},
        {"sequence build",
         {"render/composition/sequence.cpp", "render/composition/new_take_folder.cpp",
          "platform/ffmpeg/movie_transcode.cpp"}},
        {"import",
         {"render/composition/sequence_import.cpp", "platform/ffmpeg/movie_transcode.cpp",
          "platform/ffmpeg/media_input.cpp", "platform/media/picture_limit.cpp"}},
    };
    const fs::path root = fs::path(VELMO_SOURCE_DIR) / "src";
    for (const auto& row : rows) {
        for (const char* file : row.files) {
            SCOPED_TRACE(std::string(row.operation) + ": " + file);
            Found found;
            scan(root / file, file, found);
            for (const auto& problem : found.problems)
                ADD_FAILURE() << problem;
            EXPECT_FALSE(found.keys.empty()) << "no failure sentence found";
            for (const auto& [text, where] : found.keys) {
                const auto entry = german->find(text);
                ASSERT_TRUE(entry != german->end()) << where << ": \"" << text << "\"";
                EXPECT_NE(entry->second, text) << where << ": left in English";
            }
        }
    }
}

} // namespace
} // namespace velmo::test
