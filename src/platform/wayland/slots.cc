/*
 * Keeps a fixed pool of frame-sized pixel copies, each remembering what changed since it was last
 * filled, so a refresh copies only that part. changed widens every slot's stale box; refresh fills
 * the first slot no one holds and hands out an owner whose release frees the slot again.
 */
#include "platform/wayland/slots.h"

#include <algorithm>

#include "platform/frame_memory.h"

namespace platform::wayland {

struct Slots::Slot {
  explicit Slot(size_t bytes) : bytes(bytes), memory(static_cast<uint8_t*>(frameMemory(bytes))) {}
  ~Slot() { releaseFrameMemory(memory, bytes); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  size_t bytes;
  uint8_t* memory;
  std::atomic<bool> held = false;
  Box stale;
};

Slots::Slots(int count, int width, int height) : width_(width), height_(height) {
  // At least one slot, each starting all stale so its first refresh copies the whole frame.
  for (int i = 0; i < std::max(count, 1); i++) {
    slots_.push_back(std::make_shared<Slot>(size_t(width) * size_t(height) * 4));
    slots_.back()->stale = {0, 0, width, height};
  }
}

void Slots::changed(Box part) {
  for (auto& slot : slots_) slot->stale = united(slot->stale, part);
}

std::optional<PixelBuffer> Slots::refresh(const ScreenBuffer& buffer, int originX, int originY) {
  std::shared_ptr<Slot> kept;
  for (auto& s : slots_)
    if (!s->held.load(std::memory_order_acquire)) {
      kept = s;
      break;
    }
  if (!kept) return std::nullopt;
  Slot* slot = kept.get();
  copyPart(buffer, {slot->memory, width_, height_, originX, originY}, slot->stale);
  slot->stale = {};
  slot->held.store(true, std::memory_order_relaxed);
  PixelBuffer pixels;
  pixels.baseAddress = slot->memory;
  pixels.bytesPerRow = size_t(width_) * 4;
  pixels.width = size_t(width_);
  pixels.height = size_t(height_);
  // The slot (and so its memory) lives as long as the last holder.
  pixels.owner = std::shared_ptr<const void>(slot->memory, [kept](const void*) {
    kept->held.store(false, std::memory_order_release);
  });
  return pixels;
}

}  // namespace platform::wayland
