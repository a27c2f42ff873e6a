/*
 * Lazily grows a pool of slots and lends them out: take() reuses a slot whose held flag is clear
 * and grows only until count exist, while hand() sets the flag, which the returned owner's deleter
 * clears once its last copy goes.
 */
#include "platform/x11/buffers.h"

#include <algorithm>

namespace platform::x11 {

BufferPool::BufferPool(const std::shared_ptr<Connection>& connection, int count, int width, int height)
    : connection_(connection), count_(size_t(std::max(count, 1))), width_(width), height_(height) {}

BufferPool::Slot* BufferPool::take() {
  for (auto& slot : slots_)
    if (!slot->held.load(std::memory_order_acquire)) return slot.get();
  if (slots_.size() == count_) return nullptr;
  slots_.push_back(std::make_shared<Slot>(connection_, size_t(width_) * size_t(height_) * 4));
  return slots_.back().get();
}

PixelBuffer BufferPool::hand(Slot* slot) {
  // The slot's own shared_ptr, captured by the deleter so the slot lives as long as any holder.
  std::shared_ptr<Slot> kept;
  for (auto& s : slots_)
    if (s.get() == slot) kept = s;
  slot->held.store(true, std::memory_order_relaxed);
  PixelBuffer buffer;
  buffer.baseAddress = slot->memory.data();
  buffer.bytesPerRow = size_t(width_) * 4;
  buffer.width = size_t(width_);
  buffer.height = size_t(height_);
  // The slot (and so its memory) lives as long as the last holder.
  buffer.owner = std::shared_ptr<const void>(slot->memory.data(), [kept](const void*) {
    kept->held.store(false, std::memory_order_release);
  });
  return buffer;
}

}  // namespace platform::x11
