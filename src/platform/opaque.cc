#include "platform/opaque.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace platform {

void copyOpaque(uint8_t* to, const uint8_t* from, size_t bytes) {
  // In pieces that stay in the cache: the library's copy reads the source
  // fastest, and setting alpha is then a pass over what was just written.
  constexpr size_t piece = 64 << 10;
  for (size_t done = 0; done < bytes; done += piece) {
    size_t n = std::min(piece, bytes - done);
    memcpy(to + done, from + done, n);
    size_t i = done, end = done + n / 4 * 4;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    for (; i + 16 <= end; i += 16) {
      auto* p = reinterpret_cast<__m128i*>(to + i);
      _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), alpha));
    }
#endif
    for (; i < end; i += 4) to[i + 3] = 0xff;
  }
}

}  // namespace platform
