/*
 * Combines GNOME's high-contrast switch and the GTK theme name into one flag and mirrors it as a
 * class on the page's root element. Both change signals lead to update(), which reads the two
 * sources again and acts only when the combined answer differs. It then replaces the script for
 * later page loads and runs the same script in the current page.
 */
#include "platform/linux/panel_window/desktop_contrast.h"

#include <string>
#include <string_view>

namespace vantro {

namespace {

using SchemaPtr = CPtr<GSettingsSchema, g_settings_schema_unref>;

constexpr const char* kA11ySchema = "org.gnome.desktop.a11y.interface";
constexpr const char* kA11yKey = "high-contrast";

GPtr<GSettings> a11y_settings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  const SchemaPtr schema(g_settings_schema_source_lookup(source, kA11ySchema, TRUE));
  // g_settings_new() aborts the process when a schema is missing, so schema and key are checked
  // first.
  if (!schema || !g_settings_schema_has_key(schema.get(), kA11yKey)) return nullptr;
  return adopt(g_settings_new(kA11ySchema));
}

// Run in every page as it loads, and once in the current page on a change.
std::string class_script(bool on) {
  // The second argument makes toggle set the class rather than flip it, so running the script
  // twice is harmless.
  return std::string("document.documentElement.classList.toggle('desktop-high-contrast', ") + (on ? "true" : "false") +
         ");";
}

// HighContrast, HighContrastInverse and their kin, in any case.
bool is_high_contrast_theme(std::string_view theme_name) {
  std::string lower(theme_name);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  return lower.find("highcontrast") != std::string::npos;
}

}  // namespace

DesktopContrast::DesktopContrast(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(view), content_(content), gtk_settings_(gtk_settings_get_default()), a11y_(a11y_settings()) {
  if (gtk_settings_)
    g_signal_connect(gtk_settings_, "notify::gtk-theme-name", G_CALLBACK(&DesktopContrast::on_theme_changed), this);
  if (a11y_)
    g_signal_connect(a11y_.get(), "changed::high-contrast", G_CALLBACK(&DesktopContrast::on_switch_changed), this);
  // Forced because the flag starts as false: without it, a desktop with normal contrast would get
  // no script. Reading the key after connecting also matters, as GSettings reports changes only
  // for keys read since then.
  update(true);
}

DesktopContrast::~DesktopContrast() {
  // The settings object outlives this one, so a handler left connected would be called with a
  // dangling pointer.
  if (gtk_settings_) g_signal_handlers_disconnect_by_data(gtk_settings_, this);
  if (a11y_) g_signal_handlers_disconnect_by_data(a11y_.get(), this);
}

bool DesktopContrast::read() const {
  if (a11y_ && g_settings_get_boolean(a11y_.get(), kA11yKey)) return true;
  if (!gtk_settings_) return false;
  gchar* name = nullptr;
  g_object_get(gtk_settings_, "gtk-theme-name", &name, nullptr);
  const GCharPtr theme(name);
  return theme && is_high_contrast_theme(theme.get());
}

void DesktopContrast::update(bool force) {
  const bool on = read();
  if (!force && on == high_contrast_) return;
  high_contrast_ = on;
  // Pages loaded later get the class as they load; the page shown now gets it at once.
  const std::string script = class_script(on);
  // Without the removal, scripts for the old and new state would both run at each load.
  if (script_) webkit_user_content_manager_remove_script(content_, script_.get());
  script_.reset(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_, script_.get());
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void DesktopContrast::on_theme_changed(GObject*, GParamSpec*, gpointer self) {
  static_cast<DesktopContrast*>(self)->update(false);
}

void DesktopContrast::on_switch_changed(GSettings*, const char*, gpointer self) {
  static_cast<DesktopContrast*>(self)->update(false);
}

}  // namespace vantro
