// The one way work reaches the UI thread: a closure handed to the default
// main context with g_main_context_invoke_full. It runs on the UI thread in
// the order posted; a closure posted from the UI thread itself runs at once.
#pragma once

#include "lib/facilities.h"

namespace vantro {

class GlibUiQueue : public UiQueue {
 public:
  void post(std::function<void()> work) override;
};

}  // namespace vantro
