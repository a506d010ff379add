// Demo workspaces and users with a week of history, for trying the app by hand.
#pragma once

#include <nlohmann/json.hpp>

#include "store.h"

namespace devserver {

// Creates the demo data unless it is already there; returns the sign-in
// details (e-mails, password, the two-factor secret) to show the developer.
nlohmann::json seed_demo(Store& store, std::int64_t now_ms);

}  // namespace devserver
