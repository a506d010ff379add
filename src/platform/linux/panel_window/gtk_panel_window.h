// The panel's window: an undecorated, transparent GtkWindow around one child
// (the web view). It is placed by screen coordinates or, where the compositor
// offers layer-shell, as a layer surface by an output's edge, and it tells
// its handlers when it gains or loses the focus. The window half of the
// panel page: GtkPanel adds the page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/linux/gtk_ptr.h"
#include "shell/config.h"
#include "shell/panel_page.h"

namespace vantro {

class GtkPanelWindow : public PanelPage {
 public:
  /** A window made as `config` says, empty and not yet realised (see hold()). */
  explicit GtkPanelWindow(const WindowConfig& config);
  ~GtkPanelWindow() override;
  GtkPanelWindow(const GtkPanelWindow&) = delete;
  GtkPanelWindow& operator=(const GtkPanelWindow&) = delete;

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> focus() override;
  Result<void> set_size(double width, double height) override;
  Result<void> move_to(double x, double y) override;
  PanelPlacement placement() const override;
  Result<void> anchor_to_edge(ScreenEdge edge, double offset, double at_x, double at_y) override;
  ScreenRect frame() const override;
  bool visible() const override;
  Result<void> announce(const std::string& text) override;
  ScreenRect work_area_at(double x, double y) const override;
  void on_focus_changed(std::function<void(bool focused)> handler) override;
  Result<void> set_app_window(bool on) override;
  bool app_window() const override { return app_window_; }
  Result<void> set_title(const std::string& title) override;

 protected:
  /** Puts `content` in the window and realises it: the page runs before the first show. */
  void hold(GtkWidget* content, bool visible);
  /** Told when the window became an application window (true) or the pop-over again; the content follows. */
  virtual void content_for_app_window(bool on) = 0;
  /** The colour an application window paints behind its content (the content's own), opaque and square. */
  void paint_behind_content(const GdkRGBA& colour);

 private:
  void apply_window_hints(const WindowConfig& config);
  void apply_stacking_hints();
  static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
  GtkWidget* create_note();
  void apply_size();
  int note_height() const;
  static void on_note_response(GtkInfoBar* bar, gint response, gpointer self);
  void become_layer_surface();
  void create_click_catcher();
  void make_transparent();
  void follow_focus();
  void present();
  void tell_focus(bool focused) const;
  static gboolean on_focus_event(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_click_outside(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_announcement_over(gpointer self);
  static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);

  WidgetPtr<GtkWindow> window_;
  // For a layer surface: a transparent surface under the panel over the rest
  // of the output, shown with it, that turns a click outside into focus loss.
  WidgetPtr<GtkWindow> click_catcher_;
  std::vector<std::function<void(bool)>> focus_handlers_;
  // A label over the content that nobody sees and a screen reader hears as a
  // notification each time it is shown (see announce); owned by the window.
  GtkWidget* announcer_ = nullptr;
  GtkWidget* content_ = nullptr;  // the page's view, owned by the window
  guint announcement_timer_ = 0;
  // What the window is made as; an application window differs from it.
  WindowConfig config_;
  // Above the content in an application window until the user dismisses
  // it: why there is a window, and how to get the tray item. Owned by the window.
  GtkWidget* note_ = nullptr;
  int content_width_ = 0;
  int content_height_ = 0;
  bool fixed_size_ = true;
  bool layer_surface_ = false;
  bool app_window_ = false;
  // Behind the content in an application window; until the content tells its own, white.
  GdkRGBA behind_content_ = {1.0, 1.0, 1.0, 1.0};
  bool focused_since_shown_ = false;
};

}  // namespace vantro
