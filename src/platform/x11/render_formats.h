// The Render picture formats that copies through Render need: the 32-bit ARGB
// of frames (B, G, R, A in memory), and a drawable's own pixels read as opaque.
#pragma once

#include <xcb/render.h>

#include "platform/x11/connection.h"

namespace platform::x11 {

class RenderFormats {
 public:
  // Asks the server once; every format is XCB_NONE when it cannot tell.
  explicit RenderFormats(Connection& connection);

  xcb_render_pictformat_t argb() const { return argb_; }
  // A format for a drawable of `visual` whose alpha, if it has any, is ignored
  // (reads as 255); XCB_NONE when the server offers none.
  xcb_render_pictformat_t opaque(xcb_visualid_t visual) const;

 private:
  Reply<xcb_render_query_pict_formats_reply_t> formats_;
  xcb_render_pictformat_t argb_ = XCB_NONE;
};

}  // namespace platform::x11
