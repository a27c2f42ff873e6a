// One window's content, from its Composite pixmap: covered or partly
// off-screen, it is still grabbed whole; its border and any window manager's
// frame are left out. Where the server allows, a frame is refreshed only
// where the window's Damage says it changed, copied through Render.
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>

#include "platform/x11/render_formats.h"
#include "platform/x11/source.h"

namespace platform::x11 {

namespace {

class WindowSource : public Source {
 public:
  WindowSource(std::shared_ptr<Connection> connection, xcb_window_t window)
      : connection_(std::move(connection)), window_(window) {}

  ~WindowSource() override {
    if (connection_->broken()) return;
    auto* c = connection_->xcb();
    for (auto& target : targets_) {
      xcb_render_free_picture(c, target.picture);
      xcb_free_pixmap(c, target.pixmap);
    }
    if (contents_ != XCB_NONE) xcb_render_free_picture(c, contents_);
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
    if (region_ != XCB_NONE) xcb_xfixes_destroy_region(c, region_);
    xcb_flush(c);
  }

  std::optional<Error> start() override {
    auto* c = connection_->xcb();
    Error gone{failedToStart, "there is no window " + std::to_string(window_) + " (it is gone)"};
    if (!connection_->has().composite)
      return Error{failedToStart, "the X server has no Composite extension, needed to capture a window"};
    uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    auto selected = xcb_change_window_attributes_checked(c, window_, XCB_CW_EVENT_MASK, &events);
    auto redirected = xcb_composite_redirect_window_checked(c, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    auto geometryCookie = xcb_get_geometry(c, window_);
    auto attributesCookie = xcb_get_window_attributes(c, window_);
    Reply<xcb_generic_error_t> selectError(xcb_request_check(c, selected));
    Reply<xcb_generic_error_t> redirectError(xcb_request_check(c, redirected));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    if (connection_->broken()) return connection_->failure();
    auto refused = [](const Reply<xcb_generic_error_t>& e) { return e && e->error_code == XCB_ACCESS; };
    if (refused(selectError) || refused(redirectError))
      return Error{userDeclined, "the X server refuses to let this client capture window " + std::to_string(window_)};
    if (selectError || redirectError || !geometry || !attributes) return gone;
    width_ = geometry->width;
    height_ = geometry->height;
    border_ = geometry->border_width;
    if (connection_->has().damage) {
      damage_ = xcb_generate_id(c);
      xcb_damage_create(c, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    prepareRefresh(attributes->visual);
    watchAncestors();
    name();
    return std::nullopt;
  }

  std::optional<Error> take(const xcb_generic_event_t* event) override {
    uint8_t type = event->response_type & 0x7f;
    if (connection_->has().damage && type == connection_->has().damageEvent + XCB_DAMAGE_NOTIFY) {
      changed_ = true;
      return std::nullopt;
    }
    switch (type) {
      case XCB_DESTROY_NOTIFY:
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window_)
          return Error{streamStopped, "the captured window " + std::to_string(window_) + " was destroyed"};
        break;
      case XCB_CONFIGURE_NOTIFY: {
        auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (configure->window != window_) break;
        bool resized = configure->width != width_ || configure->height != height_ || configure->border_width != border_;
        width_ = configure->width;
        height_ = configure->height;
        border_ = configure->border_width;
        if (resized) stale_ = true;
        changed_ = true;
        break;
      }
      case XCB_REPARENT_NOTIFY:
        reparented_ = true;
        [[fallthrough]];
      case XCB_MAP_NOTIFY:
        stale_ = true;
        changed_ = true;
        break;
      case XCB_UNMAP_NOTIFY:
        stale_ = true;
        break;
    }
    return std::nullopt;
  }

  void tick() override {
    if (reparented_) watchAncestors();
    if (stale_ || pixmap_ == XCB_NONE) name();
  }

  Box size() const override { return {0, 0, width_, height_}; }
  Box area() const override { return pixmap_ == XCB_NONE ? Box{} : Box{0, 0, width_, height_}; }
  xcb_window_t window() const override { return window_; }
  Box covered() const override { return area(); }

  Grab grab(Segment& into) override {
    changed_ = !connection_->has().damage;  // without Damage, every tick grabs
    if (damage_) xcb_damage_subtract(connection_->xcb(), damage_, XCB_NONE, XCB_NONE);
    if (pixmap_ == XCB_NONE) return Grab::failed;
    return x11::grab(*connection_, pixmap_, border_, border_, width_, height_, into);
  }

  bool refreshes() const override { return refreshing_; }

  // A new pixmap (the window was resized, mapped again or reparented) is
  // taken whole rather than trusted to the Damage reported with it.
  Box damaged() override {
    auto* c = connection_->xcb();
    changed_ = false;
    Box whole{0, 0, width_, height_};
    xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    Reply<xcb_xfixes_fetch_region_reply_t> region(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
    if (!region || renamed_) {
      renamed_ = false;
      return whole;
    }
    auto& e = region->extents;
    return intersection({e.x, e.y, e.width, e.height}, whole);  // the border lies outside
  }

  // Render copies the window's pixmap into the segment itself, as a pixmap
  // over it, and makes it opaque on the way: no pass over the pixels here.
  Grab refresh(Segment& into, Box part) override {
    if (part.empty()) return Grab::done;
    if (contents_ == XCB_NONE) return Grab::failed;  // not viewable
    auto* c = connection_->xcb();
    if (!into.shared() || into.size() < size_t(width_) * size_t(height_) * 4) return stopRefreshing();
    auto target = std::find_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.segment == into.seg(); });
    if (target == targets_.end()) {
      // Made at the window's size, which is the output's whenever it is refreshed.
      Target made{into.seg(), xcb_generate_id(c), xcb_generate_id(c)};
      xcb_shm_create_pixmap(c, made.pixmap, connection_->root(), uint16_t(width_), uint16_t(height_), 32, into.seg(),
                            0);
      xcb_render_create_picture(c, made.picture, made.pixmap, argb_, 0, nullptr);
      target = targets_.insert(targets_.end(), made);
    }
    // The check waits for the reply: the pixels are in the segment then.
    Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_SRC, contents_, XCB_NONE, target->picture,
                                        int16_t(border_ + part.x), int16_t(border_ + part.y), 0, 0, int16_t(part.x),
                                        int16_t(part.y), uint16_t(part.width), uint16_t(part.height))));
    if (!error) return Grab::done;
    if (connection_->broken()) return Grab::broken;
    if (error->error_code == XCB_ACCESS) return Grab::refused;
    return stopRefreshing();
  }

 private:
  // The window gets a new pixmap whenever it becomes viewable again, also
  // when an ancestor (a window manager's frame) was unmapped and mapped, which
  // the window hears nothing of: the ancestors' own map events are taken too.
  void watchAncestors() {
    auto* c = connection_->xcb();
    reparented_ = false;
    uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (xcb_window_t w = window_;;) {
      Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
      if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root) return;
      w = tree->parent;
      xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &events);
    }
  }

  // Names the window's current pixmap, and makes a picture of it for
  // refreshing; none while the window is not viewable.
  void name() {
    auto* c = connection_->xcb();
    stale_ = false;
    renamed_ = true;
    if (contents_ != XCB_NONE) xcb_render_free_picture(c, contents_);
    contents_ = XCB_NONE;
    if (pixmap_ != XCB_NONE) xcb_free_pixmap(c, pixmap_);
    pixmap_ = xcb_generate_id(c);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window_, pixmap_)));
    if (error) {
      pixmap_ = XCB_NONE;
      return;
    }
    changed_ = true;
    if (refreshing_) {
      contents_ = xcb_generate_id(c);
      xcb_render_create_picture(c, contents_, pixmap_, opaque_, 0, nullptr);
    }
  }

  // Sets up what `refresh` needs when the server has it all: Damage regions,
  // Render, and pixmaps over shared memory.
  void prepareRefresh(xcb_visualid_t visual) {
    auto& has = connection_->has();
    if (!damage_ || !has.xfixes || !has.render || !has.shmPixmaps) return;
    RenderFormats formats(*connection_);
    argb_ = formats.argb();
    opaque_ = formats.opaque(visual);
    if (argb_ == XCB_NONE || opaque_ == XCB_NONE) return;
    region_ = xcb_generate_id(connection_->xcb());
    xcb_xfixes_create_region(connection_->xcb(), region_, 0, nullptr);
    refreshing_ = true;
  }

  // Falls back to whole grabs for good, starting with the next frame.
  Grab stopRefreshing() {
    refreshing_ = false;
    changed_ = true;
    return Grab::failed;
  }

  std::shared_ptr<Connection> connection_;
  xcb_window_t window_;
  int width_ = 0, height_ = 0, border_ = 0;
  uint32_t damage_ = XCB_NONE;
  xcb_pixmap_t pixmap_ = XCB_NONE;
  bool stale_ = false;  // the pixmap named is not the window's current one
  bool reparented_ = false;  // its ancestors are not the ones watched

  struct Target {
    uint32_t segment;
    xcb_pixmap_t pixmap;
    xcb_render_picture_t picture;
  };
  bool refreshing_ = false;
  xcb_render_pictformat_t argb_ = XCB_NONE, opaque_ = XCB_NONE;
  xcb_render_picture_t contents_ = XCB_NONE;  // of pixmap_, its alpha ignored
  uint32_t region_ = XCB_NONE;
  std::vector<Target> targets_;
  bool renamed_ = false;  // a pixmap was named since the last damaged()
};

}  // namespace

std::unique_ptr<Source> windowSource(std::shared_ptr<Connection> connection, xcb_window_t window) {
  return std::make_unique<WindowSource>(std::move(connection), window);
}

}  // namespace platform::x11
