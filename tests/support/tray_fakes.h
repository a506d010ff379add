// Fakes of the platform adapters the tray, menu and pop-over code talks to.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/login_item.h"
#include "desktop/notifier.h"
#include "common/app_handle.h"
#include "support/fakes.h"
#include "panel_window/panel_window.h"
#include "tray/status_item.h"

namespace vantro::testing_fakes {

/** Records every call in one journal so tests can check the order across adapters. */
struct Journal {
  // Entries have the form "kind:details", or a bare word such as "show", in the order the calls
  // came in.
  std::vector<std::string> entries;
};

// Status item that journals the text of each change. Pictures are also kept whole in `pictures`,
// since their journal entry holds only the time text.
class FakeStatusItem : public StatusItem {
 public:
  explicit FakeStatusItem(Journal& journal) : journal_(journal) {}
  Result<void> set_picture(const StatusPicture& picture) override {
    journal_.entries.push_back("picture:" + picture.time_text);
    pictures.push_back(picture);
    return {};
  }
  Result<void> set_title(const std::string& title) override {
    journal_.entries.push_back("title:" + title);
    return {};
  }
  Result<void> set_tooltip(const std::string& tooltip) override {
    journal_.entries.push_back("tooltip:" + tooltip);
    // The entry is written before the failure is returned, so a test can see that the call was
    // made even when it fails.
    if (tooltip_failure) return fail(*tooltip_failure);
    return {};
  }
  bool shows_wide_picture() const override { return wide; }
  std::vector<StatusPicture> pictures;
  std::optional<std::string> tooltip_failure;
  /** Whether the fake host shows wide pictures (a menu bar) or only square icons (a tray). */
  bool wide = true;

 private:
  // Held by reference, so the journal must outlive the fake; several fakes given the same journal
  // share one sequence.
  Journal& journal_;
};

class FakeEvents : public EventSink {
 public:
  explicit FakeEvents(Journal& journal) : journal_(journal) {}
  // The payload follows as compact JSON: event "wake-poll" with x set to 1 is logged as
  // emit:wake-poll:{"x":1}.
  void emit(const std::string& event, const Json& payload) override {
    journal_.entries.push_back("emit:" + event + ":" + payload.dump());
  }

 private:
  Journal& journal_;
};

// Panel that keeps its visibility, frame and mode in memory, so that the getters answer with what
// earlier calls set. Nothing here triggers a focus change by itself; a test does that through
// change_focus.
class FakePanel : public PanelWindow {
 public:
  explicit FakePanel(Journal& journal) : journal_(journal) {}
  Result<void> show() override {
    journal_.entries.push_back("show");
    shown = true;
    return {};
  }
  Result<void> hide() override {
    journal_.entries.push_back("hide");
    shown = false;
    return {};
  }
  Result<void> focus() override {
    journal_.entries.push_back("focus");
    return {};
  }
  // Changes the frame without a journal entry, so tests check a resize through frame().
  Result<void> set_size(double width, double height) override {
    frame_.width = width;
    frame_.height = height;
    return {};
  }
  Result<void> move_to(double x, double y) override {
    // The entry drops fractions while the frame keeps them: a move to 12.9, 40.2 is logged as
    // "move:12,40".
    journal_.entries.push_back("move:" + std::to_string(static_cast<int>(x)) + "," +
                               std::to_string(static_cast<int>(y)));
    frame_.x = x;
    frame_.y = y;
    return {};
  }
  PanelPlacement placement() const override { return placement_kind; }
  Result<void> anchor_to_edge(ScreenEdge edge, double offset, double, double) override {
    // Indexed by the numeric value of ScreenEdge, so this order has to match the order of the
    // enum.
    const char* names[] = {"top", "bottom", "left", "right"};
    journal_.entries.push_back(std::string("anchor:") + names[static_cast<int>(edge)] + "," +
                               std::to_string(static_cast<int>(offset)));
    return {};
  }
  ScreenRect frame() const override { return frame_; }
  bool visible() const override { return shown; }
  Result<void> announce(const std::string& text) override {
    journal_.entries.push_back("announce:" + text);
    return {};
  }
  ScreenRect work_area_at(double, double) const override { return work_area; }
  void on_focus_changed(std::function<void(bool)> handler) override {
    focus_handlers.push_back(std::move(handler));
  }

  Result<void> set_app_window(bool on) override {
    journal_.entries.push_back(on ? "app-window" : "pop-over");
    as_app_window = on;
    return {};
  }
  bool app_window() const override { return as_app_window; }
  Result<void> set_title(const std::string& text) override {
    // FakeStatusItem::set_title writes the same prefix, so in a shared journal the two cannot be
    // told apart by their entry.
    journal_.entries.push_back("title:" + text);
    title = text;
    return {};
  }

  // Plays the window system's part: calls the registered handlers in the order they were added and
  // leaves `shown` as it is.
  void change_focus(bool focused) {
    for (auto& handler : focus_handlers) handler(focused);
  }

  bool shown = false;
  bool as_app_window = false;
  std::string title;
  PanelPlacement placement_kind = PanelPlacement::screen_coordinates;
  ScreenRect work_area{0, 0, 1280, 800};
  std::vector<std::function<void(bool)>> focus_handlers;

 private:
  Journal& journal_;
  ScreenRect frame_{0, 0, 320, 360};
};

class FakeLoginItem : public LoginItem {
 public:
  explicit FakeLoginItem(Journal& journal) : journal_(journal) {}
  // Only this query can fail, through query_fails; enable and disable still succeed then. The
  // query leaves no journal entry.
  Result<bool> is_enabled() override {
    if (query_fails) return fail("no answer");
    return enabled;
  }
  Result<void> enable() override {
    journal_.entries.push_back("login:on");
    enabled = true;
    return {};
  }
  Result<void> disable() override {
    journal_.entries.push_back("login:off");
    enabled = false;
    return {};
  }
  bool enabled = false;
  bool query_fails = false;

 private:
  Journal& journal_;
};

}  // namespace vantro::testing_fakes
