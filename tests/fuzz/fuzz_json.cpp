#include "model/json.h"

#include <cstddef>
#include <cstdint>

// Parsing, then encoding what parsed, must never crash or hang on any bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto j = velmo::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)velmo::json::encode(j);
    } catch (const velmo::VelmoError&) {
    }
    return 0;
}
