/*
 * Turns a key press into the text shown for a shortcut: it checks the modifiers, looks the key
 * code up in a fixed table, and puts the modifier signs before the key's name.
 */
#include "model/key_stroke_label.h"

#include "model/string_table.h"

#include <array>
#include <string_view>
#include <utility>

namespace velmo {

namespace {

// Keycap legends, the same in every language.
constexpr std::string_view kReturn = untranslated("Return"), kTab = untranslated("Tab"),
                           kSpace = untranslated("Space"), kDelete = untranslated("Delete"),
                           kEsc = untranslated("Esc");

// Names follow the physical key, not the layout.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 49> kNames = {{
    {0, "A"},      {1, "S"},      {2, "D"},   {3, "F"},   {4, "H"},   {5, "G"},   {6, "Z"},
    {7, "X"},      {8, "C"},      {9, "V"},   {11, "B"},  {12, "Q"},  {13, "W"},  {14, "E"},
    {15, "R"},     {16, "Y"},     {17, "T"},  {18, "1"},  {19, "2"},  {20, "3"},  {21, "4"},
    {22, "6"},     {23, "5"},     {24, "+"},  {25, "9"},  {26, "7"},  {27, "-"},  {28, "8"},
    {29, "0"},     {30, "]"},     {31, "O"},  {32, "U"},  {33, "["},  {34, "I"},  {35, "P"},
    {36, kReturn}, {37, "L"},     {38, "J"},  {40, "K"},  {45, "N"},  {46, "M"},  {48, kTab},
    {49, kSpace},  {51, kDelete}, {53, kEsc}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
}};

} // namespace

std::optional<std::string> keyStrokeLabel(std::uint16_t keyCode, std::uint64_t flags) {
    using namespace key_flags;
    // Option and Shift alone make no shortcut: flags 0xA0000 hold both and still give nothing.
    if ((flags & (control | command)) == 0) return std::nullopt;
    for (const auto& [code, name] : kNames) {
        if (code != keyCode) continue;
        std::string label;
        // The signs keep this order whatever was pressed first: code 15 with flags 0x120000 (Shift
        // and Command) gives "⇧⌘R".
        if (flags & control) label += "⌃";
        if (flags & option) label += "⌥";
        if (flags & shift) label += "⇧";
        if (flags & command) label += "⌘";
        label += name;
        return label;
    }
    // A code the table lacks, such as 10, gets no label even with Command held.
    return std::nullopt;
}

} // namespace velmo
