// SQLite storage of workspaces, users, sessions, devices, time entries and
// the punch ids already seen. One connection, one lock: every operation is
// short and runs whole under it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "time_clock.h"

struct sqlite3;

namespace devserver {

struct Workspace {
  std::string subdomain;
  std::string name;
};

struct Member {
  std::int64_t user_id = 0;
  std::string email;
  std::string name;
  std::string password_hash;
  std::string totp_secret;  // base32, "" when the user has no second factor
  std::string location_name;
  std::string timer_basis;
};

struct Session {
  std::string token_hash;
  std::int64_t user_id = 0;
  std::string subdomain;
};

struct NewUser {
  std::string email;
  std::string password;
  std::string name;
  std::vector<std::string> workspaces;
  std::string totp_secret;
  std::string location_name;
};

enum class PunchResult { recorded, replayed, refused };

struct PunchOutcome {
  PunchResult result = PunchResult::refused;
  std::string message;  // why a punch was refused
};

class Store {
 public:
  explicit Store(const std::filesystem::path& file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void put_workspace(const Workspace& workspace);
  std::optional<Workspace> workspace(const std::string& subdomain);
  std::vector<Workspace> workspaces_of(const std::string& email);

  // Creates the user or updates the one with that e-mail; adds memberships.
  std::int64_t put_user(const NewUser& user);
  std::optional<Member> member(const std::string& email, const std::string& subdomain);
  std::optional<Member> member_by_id(std::int64_t user_id, const std::string& subdomain);
  bool user_exists(const std::string& email);

  std::string create_session(std::int64_t user_id, const std::string& subdomain,
                             const std::string& device_name, std::int64_t now_ms);
  std::optional<Session> live_session(const std::string& token, const std::string& subdomain);
  bool revoke_token(const std::string& token);
  int revoke_user_sessions(const std::string& email);

  void set_timer_basis(std::int64_t user_id, const std::string& subdomain, const std::string& basis);

  void register_device(const Session& session, const std::string& expo_token, const std::string& platform,
                       const std::string& transport, const std::string& device_name);
  void remove_device(const Session& session, const std::string& expo_token);
  // Device tokens of the user in the workspace, except those registered by
  // `except_session_hash`.
  std::vector<std::string> devices_for_push(std::int64_t user_id, const std::string& subdomain,
                                            const std::string& except_session_hash);
  std::vector<std::string> devices_of(const std::string& email);

  bool punch_seen(std::int64_t user_id, const std::string& subdomain, const std::string& client_punch_id);
  PunchOutcome punch(const Member& member, const std::string& subdomain, const std::string& action,
                     const std::optional<std::string>& client_punch_id, std::int64_t now_ms);
  nlohmann::json time_clock(const Member& member, const std::string& subdomain, std::int64_t now_ms);

  // Stored entries with their breaks and the punch ids seen, for tests.
  nlohmann::json entries_of(const std::string& email);

  // Demo history: a closed entry with one break.
  void add_closed_entry(std::int64_t user_id, const std::string& subdomain, std::int64_t in_ms,
                        std::int64_t out_ms, std::int64_t break_start_ms, std::int64_t break_end_ms,
                        const std::string& location);

 private:
  std::vector<EntryRow> load_entries(std::int64_t user_id, const std::string& subdomain,
                                     std::int64_t since_ms);
  std::optional<EntryRow> open_entry(std::int64_t user_id, const std::string& subdomain);
  void exec(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace devserver
