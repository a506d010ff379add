/*
 * Checks the two decisions that keep the panel's web content on its own origin: bridge_accepts
 * judges a calling page and its frame, and decide_navigation sorts a URL into load, open in
 * browser or refuse.
 */
#include "panel_window/panel_origin.h"

#include <gtest/gtest.h>

namespace vantro {
namespace {

TEST(PanelOrigin, TheBridgeAnswersOnlyTheTopFrameOfTheAppsOwnPages) {
  struct Case {
    const char* page;
    bool top_frame;
    bool accepted;
  };
  for (const Case& c :
       {Case{"vantro://app/index.html", true, true}, Case{"vantro://app/", true, true},
        Case{"vantro://app/index.html", false, false}, Case{"vantro://application/", true, false},
        Case{"vantro://app.evil/", true, false}, Case{"https://vantro.com/", true, false},
        Case{"data:text/html,<p>", true, false}, Case{"about:srcdoc", true, false}, Case{"", true, false}}) {
    EXPECT_EQ(bridge_accepts(c.page, c.top_frame), c.accepted)
        << c.page << (c.top_frame ? " top" : " subframe");
  }
}

// The app's own page loads in place but is refused as a new window. The https row without a user
// gesture is refused, and a gesture does not help http, even to a loopback address.
TEST(PanelOrigin, NavigationsStayOnTheAppsOriginAndFollowedHttpsLinksGoToTheBrowser) {
  struct Case {
    const char* url;
    bool new_window;
    bool gesture;
    NavigationVerdict verdict;
  };
  for (const Case& c : {Case{"vantro://app/index.html", false, false, NavigationVerdict::Load},
                        Case{"vantro://app/index.html", true, true, NavigationVerdict::Refuse},
                        Case{"https://acme.vantro.com/", false, true, NavigationVerdict::OpenInBrowser},
                        Case{"https://acme.vantro.com/", true, true, NavigationVerdict::OpenInBrowser},
                        Case{"https://evil.example/?token=x", false, false, NavigationVerdict::Refuse},
                        Case{"http://127.0.0.1:9/", false, true, NavigationVerdict::Refuse},
                        Case{"file:///etc/passwd", false, true, NavigationVerdict::Refuse},
                        Case{"data:text/html,<p>", false, false, NavigationVerdict::Refuse}}) {
    EXPECT_EQ(decide_navigation(c.url, c.new_window, c.gesture), c.verdict) << c.url;
  }
}

}  // namespace
}  // namespace vantro
