// Whether the desktop asks for high contrast, told to the panel page.
//
// WebKitGTK reports `prefers-contrast: more` for a HighContrast GTK theme but
// not for GNOME's accessibility switch (org.gnome.desktop.a11y.interface
// high-contrast), so the shell reads both places itself. While either says
// so, the page's root element carries the class `desktop-high-contrast`;
// both are followed live.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/panel_window/webkit_ptr.h"

namespace vantro {

class DesktopContrast {
 public:
  /** Follows the desktop for `view`'s pages until destroyed. */
  DesktopContrast(WebKitWebView* view, WebKitUserContentManager* content);
  ~DesktopContrast();
  DesktopContrast(const DesktopContrast&) = delete;
  DesktopContrast& operator=(const DesktopContrast&) = delete;

 private:
  static void on_theme_changed(GObject* settings, GParamSpec* spec, gpointer self);
  static void on_switch_changed(GSettings* settings, const char* key, gpointer self);
  bool read() const;
  void update(bool force);

  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  GtkSettings* gtk_settings_ = nullptr;  // owned by GTK
  GPtr<GSettings> a11y_;                 // null where the schema is not installed
  UserScriptPtr script_;
  bool high_contrast_ = false;
};

}  // namespace vantro
