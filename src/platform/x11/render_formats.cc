/*
 * Reads the server's picture formats once and picks two: argb_ is a 32-bit direct format with
 * channels at the frames' byte positions, and opaque() follows a visual to its format, swapping
 * one with alpha for a same-depth format with identical colour channels and no alpha. Without a
 * reply, every lookup gives XCB_NONE.
 */
#include "platform/x11/render_formats.h"

namespace platform::x11 {

namespace {

// Red, green and blue of 8 bits each at 16, 8 and 0: frames' own order.
bool framesOrder(const xcb_render_directformat_t& d) {
  return d.red_shift == 16 && d.green_shift == 8 && d.blue_shift == 0 && d.red_mask == 0xff &&
         d.green_mask == 0xff && d.blue_mask == 0xff;
}

// Red, green and blue alike in both.
bool sameColours(const xcb_render_directformat_t& a, const xcb_render_directformat_t& b) {
  return a.red_shift == b.red_shift && a.green_shift == b.green_shift && a.blue_shift == b.blue_shift &&
         a.red_mask == b.red_mask && a.green_mask == b.green_mask && a.blue_mask == b.blue_mask;
}

}  // namespace

RenderFormats::RenderFormats(Connection& connection)
    : formats_(xcb_render_query_pict_formats_reply(connection.xcb(),
                                                   xcb_render_query_pict_formats(connection.xcb()), nullptr)) {
  if (!formats_) return;
  for (auto f = xcb_render_query_pict_formats_formats_iterator(formats_.get()); f.rem;
       xcb_render_pictforminfo_next(&f)) {
    auto& i = *f.data;
    // When several formats match, the last one listed wins.
    if (i.type == XCB_RENDER_PICT_TYPE_DIRECT && i.depth == 32 && framesOrder(i.direct) &&
        i.direct.alpha_shift == 24 && i.direct.alpha_mask == 0xff)
      argb_ = i.id;
  }
}

xcb_render_pictformat_t RenderFormats::opaque(xcb_visualid_t visual) const {
  if (!formats_) return XCB_NONE;
  xcb_render_pictformat_t own = XCB_NONE;
  // Walks every screen's depths and visuals to find the visual's format id; the last match wins.
  for (auto s = xcb_render_query_pict_formats_screens_iterator(formats_.get()); s.rem; xcb_render_pictscreen_next(&s))
    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
      for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
        if (v.data->visual == visual) own = v.data->format;
  const xcb_render_pictforminfo_t* ownInfo = nullptr;
  auto all = [&] { return xcb_render_query_pict_formats_formats_iterator(formats_.get()); };
  for (auto f = all(); f.rem; xcb_render_pictforminfo_next(&f))
    if (f.data->id == own) ownInfo = f.data;
  if (!ownInfo || ownInfo->type != XCB_RENDER_PICT_TYPE_DIRECT) return XCB_NONE;
  // With no alpha channel, the visual's own format already reads as opaque.
  if (ownInfo->direct.alpha_mask == 0) return own;
  // A visual with alpha (an ARGB window): the same pixels under a format
  // without it, as a whole grab reads them.
  for (auto f = all(); f.rem; xcb_render_pictforminfo_next(&f)) {
    auto& i = *f.data;
    // Depth, shifts and masks must all agree, so that the same bits read as the same colours.
    if (i.type == XCB_RENDER_PICT_TYPE_DIRECT && i.depth == ownInfo->depth && i.direct.alpha_mask == 0 &&
        sameColours(i.direct, ownInfo->direct))
      return i.id;
  }
  // There is no alpha-free twin; a caller such as prepareRefresh then gives up on Render copies.
  return XCB_NONE;
}

}  // namespace platform::x11
