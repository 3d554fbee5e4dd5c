#include "model/project_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Any bytes either fail to decode with a DecodeError or give a document that encodes and reads
// back to the same value and the same text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velmo::ProjectFile file;
    try {
        file =
            velmo::ProjectFile::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const velmo::DecodeError&) {
        return 0;
    }
    std::string text = file.encode();
    velmo::ProjectFile again = velmo::ProjectFile::decode(text);
    if (!(again == file) || again.encode() != text) std::abort();
    return 0;
}
