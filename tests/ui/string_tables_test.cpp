// The shipped string tables against the program's sources: every English text the window
// application looks up has an entry in every table, with the same placeholders.

#include "model/json.h"
#include "test_paths.h"
#include "ui/kit/string_tables.h"
#include "ui/library/settings_choices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

struct Found {
    std::map<std::string, std::string> keys; // text -> first place it is looked up
    std::vector<std::string> problems;       // lookups no table can answer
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

void scan(const fs::path& file, const std::string& shownName, Found& found) {
    std::ifstream in(file);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string src = withoutComments(buffer.str());
    auto isIdentifier = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (const std::string name : {"i18n", "localized", "textKey", "VelmoError", "FileError"}) {
        for (auto at = src.find(name); at != std::string::npos; at = src.find(name, at + 1)) {
            if (at > 0 && isIdentifier(src[at - 1])) continue;
            std::size_t i = at + name.size();
            if (i < src.size() && isIdentifier(src[i])) continue;
            while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i])))
                ++i;
            if (i >= src.size() || src[i] != '(') continue;
            ++i;
            while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i])))
                ++i;
            std::string text, problem;
            if (!readLiterals(src, i, text, problem)) continue; // a text from a table or a name
            const auto line = std::count(src.begin(), src.begin() + static_cast<long>(at), '\n');
            const std::string where = shownName + ":" + std::to_string(line + 1);
            if (!problem.empty())
                found.problems.push_back(where + ": " + problem);
            else if (src[i] != ')' && src[i] != ',')
                found.problems.push_back(where + ": \"" + text +
                                         "\" is joined to other text before the lookup, so no "
                                         "table can hold it; use %1 placeholders");
            else
                found.keys.emplace(text, where);
        }
    }
}

// Every lookup of the window application's texts. The command line's own files are left out:
// its output stays English for the scripts that read it. The installer's sentences are shown by
// the settings window too.
Found lookedUpTexts() {
    Found found;
    const fs::path root = fs::path(VELMO_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        const auto relative = fs::relative(entry.path(), root).string();
        if ((relative.rfind("app/cli", 0) == 0 && relative != "app/cli_install.cpp") ||
            relative == "app/render_test.cpp")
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

} // namespace
} // namespace velmo::test
