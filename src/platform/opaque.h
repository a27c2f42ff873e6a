// Pixels whose fourth byte is padding (a compositor's BGRx) made opaque BGRA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Copies `bytes` (whole pixels) of BGRx as BGRA with alpha 255.
void copyOpaque(uint8_t* to, const uint8_t* from, size_t bytes);

}  // namespace platform
