/*
 * Keeps workspaces, users, sessions, push devices and time entries in one SQLite database. The
 * public methods lock the store's mutex, prepare a Statement and bind, step and read it; those
 * that write several rows wrap the work in a Transaction, so a failure part way leaves nothing
 * behind. load_entries and open_entry take no lock and rely on their caller holding it. A punch is
 * checked against the state derived from the open entry, and the records returned as JSON are
 * built from the same rows.
 */
#include "store.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "crypto.h"

namespace devserver {
namespace {

using json = nlohmann::json;

// Runs at each start, and IF NOT EXISTS leaves existing tables as they are, so a changed column
// here does not reach an old database. A NULL clock_out_ms or ended_ms marks an entry or break
// that is still running. NOCASE on email makes both the UNIQUE rule and the lookups by email
// ignore ASCII case.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS workspaces(
  subdomain TEXT PRIMARY KEY,
  name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  totp_secret TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS members(
  user_id INTEGER NOT NULL REFERENCES users(id),
  subdomain TEXT NOT NULL REFERENCES workspaces(subdomain),
  location_name TEXT NOT NULL DEFAULT '',
  timer_basis TEXT NOT NULL DEFAULT 'entry',
  PRIMARY KEY(user_id, subdomain));
CREATE TABLE IF NOT EXISTS sessions(
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL,
  subdomain TEXT NOT NULL,
  device_name TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS devices(
  expo_token TEXT PRIMARY KEY,
  session_hash TEXT NOT NULL,
  user_id INTEGER NOT NULL,
  subdomain TEXT NOT NULL,
  platform TEXT NOT NULL,
  transport TEXT NOT NULL,
  device_name TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS entries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL,
  subdomain TEXT NOT NULL,
  clock_in_ms INTEGER NOT NULL,
  clock_out_ms INTEGER,
  location_name TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS breaks(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  entry_id INTEGER NOT NULL REFERENCES entries(id),
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER);
CREATE TABLE IF NOT EXISTS punches(
  user_id INTEGER NOT NULL,
  subdomain TEXT NOT NULL,
  client_punch_id TEXT NOT NULL,
  action TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY(user_id, subdomain, client_punch_id));
)sql";

// One prepared statement; binds by position, starting at 1.
class Statement {
 public:
  // A failed prepare leaves `stmt_` null, so there is nothing to finalize even though the
  // destructor does not run for a constructor that throws.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the text now. live_session needs this: it binds the
    // temporary from sha256_hex, which is gone by the time step() runs.
    sqlite3_bind_text(stmt_, index, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& bind(int index, const std::optional<std::int64_t>& value) {
    if (value) return bind(index, *value);
    sqlite3_bind_null(stmt_, index);
    return *this;
  }

  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Reached for constraint failures and for a lock that outlasted the busy timeout, as well as
    // for real errors.
    throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  // For statements that return no rows: a single step carries out the whole write.
  void run() { step(); }

  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::optional<std::int64_t> optional_integer(int column) const {
    // sqlite3_column_int64 turns NULL into 0, so the type is tested first to tell "still running"
    // from a time of 0.
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return integer(column);
  }
  std::string text(int column) const {
    // SQLite owns this buffer and may reuse it at the next step, so the caller gets a std::string
    // copy. NULL reads as empty text.
    auto* value = sqlite3_column_text(stmt_, column);
    return value ? reinterpret_cast<const char*>(value) : "";
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db) {
    // IMMEDIATE asks for the write lock at the start instead of at the first write, so that what
    // punch() reads still holds when it writes, even with another process on the same file.
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~Transaction() {
    // Covers exceptions as well as early returns, such as a refused or replayed punch.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    // Set after COMMIT succeeds, so a failed commit still ends in a rollback.
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

// The state is derived from the rows and not stored: no open entry means clocked out, and an open
// entry with an unended break means on break.
std::string current_state(const std::optional<EntryRow>& open) {
  if (!open) return "clocked_out";
  bool on_break =
      std::any_of(open->breaks.begin(), open->breaks.end(), [](const auto& b) { return !b.ended_ms; });
  return on_break ? "on_break" : "clocked_in";
}

// Why `action` cannot be taken in `state`; "" when it can.
std::string refusal(const std::string& action, const std::string& state) {
  if (action == "in") return state == "clocked_out" ? "" : "You are already clocked in.";
  // Allowed during a break too, because punch() ends the running break along with the entry.
  if (action == "out") return state == "clocked_out" ? "You are not clocked in." : "";
  if (action == "break/start") {
    if (state == "clocked_out") return "You are not clocked in.";
    return state == "on_break" ? "A break is already running." : "";
  }
  if (action == "break/end") return state == "on_break" ? "" : "No break is running.";
  // Refusing unknown actions here means the last branch in punch() is reached with "out" or
  // "break/end" and nothing else.
  return "Unknown punch action.";
}

}  // namespace

Store::Store(const std::filesystem::path& file) {
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
    // sqlite3_open usually hands back a handle even when it fails. The message is copied from it
    // before the handle is closed, and closing a null handle does nothing.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + message);
  }
  // Waits up to 5 seconds for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  // SQLite keeps this setting per connection and usually has it off, so without this line the
  // REFERENCES clauses would not be enforced.
  exec("PRAGMA foreign_keys=ON");
  exec(kSchema);
}

Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    // The text belongs to SQLite and must be copied before sqlite3_free.
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + message);
  }
}

// An existing workspace gets the new name in place. REPLACE would delete the row first, which
// clashes with the members that reference it.
void Store::put_workspace(const Workspace& workspace) {
  std::lock_guard lock(mutex_);
  Statement(db_,
            "INSERT INTO workspaces(subdomain, name) VALUES(?, ?) "
            "ON CONFLICT(subdomain) DO UPDATE SET name = excluded.name")
      .bind(1, workspace.subdomain)
      .bind(2, workspace.name)
      .run();
}

std::optional<Workspace> Store::workspace(const std::string& subdomain) {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT subdomain, name FROM workspaces WHERE subdomain = ?");
  query.bind(1, subdomain);
  if (!query.step()) return std::nullopt;
  return Workspace{query.text(0), query.text(1)};
}

// Empty when the e-mail is unknown or belongs to no workspace. The subdomain settles the order of
// workspaces with equal names.
std::vector<Workspace> Store::workspaces_of(const std::string& email) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT w.subdomain, w.name FROM workspaces w JOIN members m ON m.subdomain = w.subdomain "
                  "JOIN users u ON u.id = m.user_id WHERE u.email = ? ORDER BY w.name, w.subdomain");
  query.bind(1, email);
  std::vector<Workspace> found;
  while (query.step()) found.push_back({query.text(0), query.text(1)});
  return found;
}

// Creates the user or updates the one with this e-mail, keeping the id and so the entries and
// sessions tied to it. Memberships are added or updated; one that is absent from `user.workspaces`
// stays. A workspace that does not exist breaks the foreign key, which throws and undoes the whole
// call.
std::int64_t Store::put_user(const NewUser& user) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  Statement(db_,
            "INSERT INTO users(email, name, password_hash, totp_secret) VALUES(?, ?, ?, ?) "
            "ON CONFLICT(email) DO UPDATE SET name = excluded.name, password_hash = excluded.password_hash, "
            "totp_secret = excluded.totp_secret")
      .bind(1, user.email)
      .bind(2, user.name)
      .bind(3, hash_password(user.password))
      .bind(4, user.totp_secret)
      .run();
  // Looked up by e-mail because sqlite3_last_insert_rowid does not give the id when the statement
  // above updated an existing row.
  Statement id_query(db_, "SELECT id FROM users WHERE email = ?");
  id_query.bind(1, user.email);
  id_query.step();
  std::int64_t id = id_query.integer(0);
  for (const auto& subdomain : user.workspaces) {
    Statement(db_,
              "INSERT INTO members(user_id, subdomain, location_name) VALUES(?, ?, ?) "
              "ON CONFLICT(user_id, subdomain) DO UPDATE SET location_name = excluded.location_name")
        .bind(1, id)
        .bind(2, subdomain)
        .bind(3, user.location_name)
        .run();
  }
  transaction.commit();
  return id;
}

namespace {
// Ends in AND so that the caller can append one condition on the user. The workspace is parameter
// 1 and the appended value parameter 2.
constexpr const char* kMemberQuery =
    "SELECT u.id, u.email, u.name, u.password_hash, u.totp_secret, m.location_name, m.timer_basis "
    "FROM users u JOIN members m ON m.user_id = u.id WHERE m.subdomain = ? AND ";

// Reads by position, so the column order in kMemberQuery and the field order of Member must change
// together.
Member read_member(const Statement& query) {
  return Member{query.integer(0), query.text(1), query.text(2), query.text(3),
                query.text(4),    query.text(5), query.text(6)};
}
}  // namespace

// None when the user exists but does not belong to this workspace, just as for an unknown e-mail.
std::optional<Member> Store::member(const std::string& email, const std::string& subdomain) {
  std::lock_guard lock(mutex_);
  Statement query(db_, (std::string(kMemberQuery) + "u.email = ?").c_str());
  query.bind(1, subdomain).bind(2, email);
  if (!query.step()) return std::nullopt;
  return read_member(query);
}

std::optional<Member> Store::member_by_id(std::int64_t user_id, const std::string& subdomain) {
  std::lock_guard lock(mutex_);
  Statement query(db_, (std::string(kMemberQuery) + "u.id = ?").c_str());
  query.bind(1, subdomain).bind(2, user_id);
  if (!query.step()) return std::nullopt;
  return read_member(query);
}

// Looks at the users table alone, so a user without any workspace counts.
bool Store::user_exists(const std::string& email) {
  std::lock_guard lock(mutex_);
  Statement query(db_, "SELECT 1 FROM users WHERE email = ?");
  query.bind(1, email);
  return query.step();
}

// Returns the token itself while the row gets its digest, so the caller must pass it on now: it
// cannot be read back later.
std::string Store::create_session(std::int64_t user_id, const std::string& subdomain,
                                  const std::string& device_name, std::int64_t now_ms) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  Statement(
      db_,
      "INSERT INTO sessions(token_hash, user_id, subdomain, device_name, created_ms) VALUES(?, ?, ?, ?, ?)")
      .bind(1, sha256_hex(token))
      .bind(2, user_id)
      .bind(3, subdomain)
      .bind(4, device_name)
      .bind(5, now_ms)
      .run();
  return token;
}

// Hashes the presented token and looks the digest up. The workspace is part of the match, so a
// token issued for one workspace finds nothing in another, even for the same user.
std::optional<Session> Store::live_session(const std::string& token, const std::string& subdomain) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT token_hash, user_id, subdomain FROM sessions "
                  "WHERE token_hash = ? AND subdomain = ? AND revoked = 0");
  query.bind(1, sha256_hex(token)).bind(2, subdomain);
  if (!query.step()) return std::nullopt;
  return Session{query.text(0), query.integer(1), query.text(2)};
}

bool Store::revoke_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  std::string hash = sha256_hex(token);
  Statement(db_, "DELETE FROM devices WHERE session_hash = ?").bind(1, hash).run();
  // Must stay the last write before sqlite3_changes, which reports the latest statement alone. The
  // test on `revoked` makes a second call for the same token return false.
  Statement(db_, "UPDATE sessions SET revoked = 1 WHERE token_hash = ? AND revoked = 0").bind(1, hash).run();
  bool changed = sqlite3_changes(db_) > 0;
  transaction.commit();
  return changed;
}

// Returns how many sessions were live until now. For an unknown e-mail the subquery yields NULL,
// which equals nothing, so the result is 0.
int Store::revoke_user_sessions(const std::string& email) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  Statement(db_, "DELETE FROM devices WHERE user_id = (SELECT id FROM users WHERE email = ?)")
      .bind(1, email)
      .run();
  Statement(db_,
            "UPDATE sessions SET revoked = 1 WHERE revoked = 0 AND user_id = (SELECT id FROM users WHERE "
            "email = ?)")
      .bind(1, email)
      .run();
  int changed = sqlite3_changes(db_);
  transaction.commit();
  return changed;
}

void Store::set_timer_basis(std::int64_t user_id, const std::string& subdomain, const std::string& basis) {
  std::lock_guard lock(mutex_);
  Statement(db_, "UPDATE members SET timer_basis = ? WHERE user_id = ? AND subdomain = ?")
      .bind(1, basis)
      .bind(2, user_id)
      .bind(3, subdomain)
      .run();
}

// A push token has one row. Registering it again moves it to the new session, user and workspace,
// so pushes for the earlier owner no longer go to it.
void Store::register_device(const Session& session, const std::string& expo_token,
                            const std::string& platform, const std::string& transport,
                            const std::string& device_name) {
  std::lock_guard lock(mutex_);
  Statement(
      db_,
      "INSERT INTO devices(expo_token, session_hash, user_id, subdomain, platform, transport, device_name) "
      "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(expo_token) DO UPDATE SET "
      "session_hash = excluded.session_hash, user_id = excluded.user_id, subdomain = excluded.subdomain, "
      "platform = excluded.platform, transport = excluded.transport, device_name = excluded.device_name")
      .bind(1, expo_token)
      .bind(2, session.token_hash)
      .bind(3, session.user_id)
      .bind(4, session.subdomain)
      .bind(5, platform)
      .bind(6, transport)
      .bind(7, device_name)
      .run();
}

void Store::remove_device(const Session& session, const std::string& expo_token) {
  std::lock_guard lock(mutex_);
  // Matching the user keeps one user from removing another's device, while any session of the same
  // user may remove it.
  Statement(db_, "DELETE FROM devices WHERE expo_token = ? AND user_id = ?")
      .bind(1, expo_token)
      .bind(2, session.user_id)
      .run();
}

// Leaves out the devices of one session, so the device that caused a change need not be told about
// it.
std::vector<std::string> Store::devices_for_push(std::int64_t user_id, const std::string& subdomain,
                                                 const std::string& except_session_hash) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT expo_token FROM devices WHERE user_id = ? AND subdomain = ? AND session_hash != ?");
  query.bind(1, user_id).bind(2, subdomain).bind(3, except_session_hash);
  std::vector<std::string> tokens;
  while (query.step()) tokens.push_back(query.text(0));
  return tokens;
}

std::vector<std::string> Store::devices_of(const std::string& email) {
  std::lock_guard lock(mutex_);
  Statement query(db_,
                  "SELECT d.expo_token FROM devices d JOIN users u ON u.id = d.user_id WHERE u.email = ?");
  query.bind(1, email);
  std::vector<std::string> tokens;
  while (query.step()) tokens.push_back(query.text(0));
  return tokens;
}

// The caller must hold `mutex_`. An open entry is returned however long ago it began, so a shift
// still running from before `since_ms` is not lost. Entries come oldest first, with their breaks
// in order of start.
std::vector<EntryRow> Store::load_entries(std::int64_t user_id, const std::string& subdomain,
                                          std::int64_t since_ms) {
  std::vector<EntryRow> entries;
  Statement query(db_,
                  "SELECT id, clock_in_ms, clock_out_ms, location_name FROM entries "
                  "WHERE user_id = ? AND subdomain = ? AND (clock_in_ms >= ? OR clock_out_ms IS NULL) "
                  "ORDER BY clock_in_ms, id");
  query.bind(1, user_id).bind(2, subdomain).bind(3, since_ms);
  while (query.step()) {
    entries.push_back(
        EntryRow{query.integer(0), query.integer(1), query.optional_integer(2), query.text(3), {}});
  }
  for (auto& entry : entries) {
    Statement breaks(db_,
                     "SELECT started_ms, ended_ms FROM breaks WHERE entry_id = ? ORDER BY started_ms, id");
    breaks.bind(1, entry.id);
    while (breaks.step()) entry.breaks.push_back(BreakRow{breaks.integer(0), breaks.optional_integer(1)});
  }
  return entries;
}

std::optional<EntryRow> Store::open_entry(std::int64_t user_id, const std::string& subdomain) {
  // No entry starts at INT64_MAX, so this loads the open entry alone.
  auto entries = load_entries(user_id, subdomain, INT64_MAX);
  // punch() refuses "in" while an entry is open, so there is at most one to return. The caller
  // must hold `mutex_`.
  if (entries.empty()) return std::nullopt;
  return entries.back();
}

// Answers for this moment only. punch() repeats the lookup inside its transaction, because another
// request may record the same id in between.
bool Store::punch_seen(std::int64_t user_id, const std::string& subdomain,
                       const std::string& client_punch_id) {
  std::lock_guard lock(mutex_);
  Statement seen(db_, "SELECT 1 FROM punches WHERE user_id = ? AND subdomain = ? AND client_punch_id = ?");
  seen.bind(1, user_id).bind(2, subdomain).bind(3, client_punch_id);
  return seen.step();
}

// Checks for a replay, works out the current state, applies the action and notes the client's id,
// as one transaction. For example, "in" at 09:00, "break/start" at 12:00 and "out" at 12:20 leave
// one entry from 09:00 to 12:20 with a break from 12:00 to 12:20.
PunchOutcome Store::punch(const Member& member, const std::string& subdomain, const std::string& action,
                          const std::optional<std::string>& client_punch_id, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  // Comes before the state check: a resent "in" that was recorded the first time would otherwise
  // be refused as already clocked in.
  if (client_punch_id) {
    Statement seen(db_, "SELECT 1 FROM punches WHERE user_id = ? AND subdomain = ? AND client_punch_id = ?");
    seen.bind(1, member.user_id).bind(2, subdomain).bind(3, *client_punch_id);
    if (seen.step()) return {PunchResult::replayed, ""};
  }
  auto open = open_entry(member.user_id, subdomain);
  // A refused punch leaves no row in punches, so the client may send the same id again once the
  // state allows it.
  if (auto why = refusal(action, current_state(open)); !why.empty()) return {PunchResult::refused, why};

  if (action == "in") {
    Statement(db_, "INSERT INTO entries(user_id, subdomain, clock_in_ms, location_name) VALUES(?, ?, ?, ?)")
        .bind(1, member.user_id)
        .bind(2, subdomain)
        .bind(3, now_ms)
        .bind(4, member.location_name)
        .run();
  } else if (action == "break/start") {
    // `open` has a value here and in the branch below, since refusal() turns down these actions
    // when the user is clocked out.
    Statement(db_, "INSERT INTO breaks(entry_id, started_ms) VALUES(?, ?)")
        .bind(1, open->id)
        .bind(2, now_ms)
        .run();
  } else {
    // "out" ends a running break too.
    Statement(db_, "UPDATE breaks SET ended_ms = ? WHERE entry_id = ? AND ended_ms IS NULL")
        .bind(1, now_ms)
        .bind(2, open->id)
        .run();
    if (action == "out") {
      Statement(db_, "UPDATE entries SET clock_out_ms = ? WHERE id = ?")
          .bind(1, now_ms)
          .bind(2, open->id)
          .run();
    }
  }
  // Stored in the same transaction as the change itself. If the two could part, a resend might
  // apply the punch twice or be taken for a replay of one that was lost.
  if (client_punch_id) {
    Statement(db_,
              "INSERT INTO punches(user_id, subdomain, client_punch_id, action, at_ms) VALUES(?, ?, ?, ?, ?)")
        .bind(1, member.user_id)
        .bind(2, subdomain)
        .bind(3, *client_punch_id)
        .bind(4, action)
        .bind(5, now_ms)
        .run();
  }
  transaction.commit();
  return {PunchResult::recorded, ""};
}

// Loads the entries since the start of the week, plus an open one from earlier, and leaves the
// arithmetic to time_clock_record. The same `now_ms` picks the week and is passed on, so both use
// one instant.
json Store::time_clock(const Member& member, const std::string& subdomain, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  ClockInputs inputs;
  inputs.entries = load_entries(member.user_id, subdomain, start_of_week_ms(now_ms));
  inputs.timer_basis = member.timer_basis;
  inputs.shift_location = member.location_name;
  inputs.now_ms = now_ms;
  return time_clock_record(inputs);
}

// Collects the user's entries and punches across workspaces. Running entries and breaks show a
// null end, and an unknown e-mail gives two empty lists. Punches sent without a client id appear
// in the entries but not under "punches".
json Store::entries_of(const std::string& email) {
  std::lock_guard lock(mutex_);
  json entries = json::array();
  Statement query(db_,
                  "SELECT e.id, e.subdomain, e.clock_in_ms, e.clock_out_ms, e.location_name FROM entries e "
                  "JOIN users u ON u.id = e.user_id WHERE u.email = ? ORDER BY e.clock_in_ms, e.id");
  query.bind(1, email);
  while (query.step()) {
    auto out = query.optional_integer(3);
    json entry = {{"id", query.integer(0)},
                  {"workspace", query.text(1)},
                  {"clock_in_at", iso_timestamp(query.integer(2))},
                  {"clock_out_at", out ? json(iso_timestamp(*out)) : json(nullptr)},
                  {"location_name", query.text(4)},
                  {"breaks", json::array()}};
    // SQLite allows a second statement while `query` is in the middle of its rows, and `query`
    // keeps its current row until it is stepped again.
    Statement breaks(db_,
                     "SELECT started_ms, ended_ms FROM breaks WHERE entry_id = ? ORDER BY started_ms, id");
    breaks.bind(1, query.integer(0));
    while (breaks.step()) {
      auto ended = breaks.optional_integer(1);
      entry["breaks"].push_back({{"started_at", iso_timestamp(breaks.integer(0))},
                                 {"ended_at", ended ? json(iso_timestamp(*ended)) : json(nullptr)}});
    }
    entries.push_back(entry);
  }
  json punches = json::array();
  // Punch times can be equal, for instance two within the same whole second, so rowid keeps them
  // in the order they were recorded.
  Statement punch_query(db_,
                        "SELECT p.subdomain, p.client_punch_id, p.action, p.at_ms FROM punches p "
                        "JOIN users u ON u.id = p.user_id WHERE u.email = ? ORDER BY p.at_ms, p.rowid");
  punch_query.bind(1, email);
  while (punch_query.step()) {
    punches.push_back({{"workspace", punch_query.text(0)},
                       {"client_punch_id", punch_query.text(1)},
                       {"action", punch_query.text(2)},
                       {"at", iso_timestamp(punch_query.integer(3))}});
  }
  return {{"entries", entries}, {"punches", punches}};
}

// Writes a finished shift with one finished break directly. It skips the state rules of punch(),
// adds no row to punches and does not compare the times, so the caller must pass them in order.
void Store::add_closed_entry(std::int64_t user_id, const std::string& subdomain, std::int64_t in_ms,
                             std::int64_t out_ms, std::int64_t break_start_ms, std::int64_t break_end_ms,
                             const std::string& location) {
  std::lock_guard lock(mutex_);
  Transaction transaction(db_);
  Statement(db_,
            "INSERT INTO entries(user_id, subdomain, clock_in_ms, clock_out_ms, location_name) "
            "VALUES(?, ?, ?, ?, ?)")
      .bind(1, user_id)
      .bind(2, subdomain)
      .bind(3, in_ms)
      .bind(4, out_ms)
      .bind(5, location)
      .run();
  // The entry's id is read before this insert runs. Another insert placed in between would change
  // what sqlite3_last_insert_rowid returns and tie the break to the wrong entry.
  Statement(db_, "INSERT INTO breaks(entry_id, started_ms, ended_ms) VALUES(?, ?, ?)")
      .bind(1, sqlite3_last_insert_rowid(db_))
      .bind(2, break_start_ms)
      .bind(3, break_end_ms)
      .run();
  transaction.commit();
}

}  // namespace devserver
