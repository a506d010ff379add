/*
 * Fills the store with two workspaces, three users and their recent shifts, then describes how to
 * sign in. seed_demo takes an existing "acme" workspace as the sign that seeding is done, so
 * repeated starts add no second copy of the history. The returned details are built on either
 * path.
 */
#include "demo.h"

#include "crypto.h"
#include "totp.h"

namespace devserver {
namespace {

constexpr std::int64_t kHourMs = 60LL * 60 * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// A demo password for a loopback-only development service; never a real account.
constexpr const char* kDemoPassword = "demo-password";

// Weekday shifts 09:00-17:00 UTC with a 30-minute lunch break, for the
// seven days before today.
void add_history(Store& store, std::int64_t user_id, const std::string& subdomain,
                 const std::string& location, std::int64_t now_ms) {
  const std::int64_t today = start_of_day_ms(now_ms);
  for (int days_back = 7; days_back >= 1; --days_back) {
    std::int64_t day = today - days_back * kDayMs;
    // Day 0 of the epoch was a Thursday, hence the 3: day 4 (a Monday) gives (4 + 3) % 7 = 0, and
    // day 2 (a Saturday) gives 5, which is skipped.
    std::int64_t weekday = ((day / kDayMs + 3) % 7);  // 0 = Monday
    if (weekday >= 5) continue;
    store.add_closed_entry(user_id, subdomain, day + 9 * kHourMs, day + 17 * kHourMs, day + 12 * kHourMs,
                           day + 12 * kHourMs + kHourMs / 2, location);
  }
}

}  // namespace

nlohmann::json seed_demo(Store& store, std::int64_t now_ms) {
  if (!store.workspace("acme")) {
    // Workspaces go in before users, because membership rows reference them by foreign key.
    store.put_workspace({"acme", "Acme Logistics"});
    store.put_workspace({"globex", "Globex Retail"});
    auto ada = store.put_user({"ada@acme.test", kDemoPassword, "Ada Palmer", {"acme"}, "", "Main Warehouse"});
    add_history(store, ada, "acme", "Main Warehouse", now_ms);
    auto sam = store.put_user(
        {"sam@example.test", kDemoPassword, "Sam Rivera", {"acme", "globex"}, "", "Downtown Store"});
    add_history(store, sam, "globex", "Downtown Store", now_ms);
    auto tess = store.put_user({"tess@acme.test",
                                kDemoPassword,
                                "Tess Okafor",
                                {"acme"},
                                encode_base32(random_bytes(20)),
                                "Main Warehouse"});
    add_history(store, tess, "acme", "Main Warehouse", now_ms);
  }
  // The secret is random at creation, so a later start must read the stored one to show a value
  // that still matches.
  auto tess = store.member("tess@acme.test", "acme");
  return {{"password", kDemoPassword},
          {"users",
           {{{"email", "ada@acme.test"}, {"workspaces", {"acme"}}},
            {{"email", "sam@example.test"}, {"workspaces", {"acme", "globex"}}},
            {{"email", "tess@acme.test"},
             {"workspaces", {"acme"}},
             {"totp_secret", tess ? tess->totp_secret : ""}}}}};
}

}  // namespace devserver
