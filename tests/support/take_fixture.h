#pragma once

// Small take folders for library tests: a project.json made by the real writer, nothing else.

#include "model/project.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmo::test {

struct TakeSpec {
    std::string folder;               // name inside the library
    std::optional<std::string> title; // the take's own title
    double duration = 10;
    Size pixelSize{1920, 1080};
    bool hasCamera = false;
    int zooms = 0;
    int cuts = 0;
    int captions = 0;
};

// Writes a file, making its folder first.
void writeText(const std::filesystem::path& path, const std::string& text);

// A whole file's bytes; empty when it can't be read.
std::string readText(const std::filesystem::path& path);

// Writes folder/project.json and returns the folder.
std::filesystem::path makeTake(const std::filesystem::path& library, const TakeSpec& spec);

} // namespace velmo::test
