// The session vault against the real Secret Service (gnome-keyring on the
// private session bus that with_session.sh provides).
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "platform/linux/vault/secret_keyring.h"
#include "vault/session_codec.h"
#include "vault/vault.h"

namespace vantro {
namespace {

using testing_support::ChildProcess;
namespace fs = std::filesystem;

// The schema the shell stores the session under, spelled out again so that a
// change of name (which would orphan stored sessions) fails here.
const SecretSchema kSessionSchema = {
    "com.vantro.desktop.Session",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
};

// Writes bytes to the session item directly, bypassing the codec.
void store_raw(const std::string& bytes) {
  // The length is passed explicitly, so the bytes need no terminator and may be invalid text.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  // Uses the binary variant because one of the damaged records is not valid UTF-8. The attributes
  // equal those of the session item, so this replaces a stored session instead of adding a second
  // item. The attribute list must end with a null pointer.
  secret_password_store_binary_sync(&kSessionSchema, SECRET_COLLECTION_DEFAULT, "raw", value, nullptr, &error,
                                    "service", "com.vantro.desktop", "account", "session", nullptr);
  // Released before the assertion, which returns from the function when it fails.
  secret_value_unref(value);
  // The message is only evaluated when the assertion fails, so a null error is not dereferenced.
  ASSERT_EQ(error, nullptr) << error->message;
}

// Copies of what the keyring holds, independent of libsecret objects, so they stay valid after the
// search results are freed.
struct StoredItem {
  std::string label;
  std::string bytes;
};

// Every item under the session's attributes, in any collection, locked or not.
std::vector<StoredItem> stored_items() {
  // Looks at the keyring through libsecret itself, so the tests can check what is stored without
  // relying on the load code they are testing.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // EXPECT and an explicit return, because ASSERT macros only work in functions that return void.
  EXPECT_NE(service, nullptr);
  if (!service) return {};
  GHashTable* attributes =
      secret_attributes_build(&kSessionSchema, "service", "com.vantro.desktop", "account", "session", nullptr);
  // Without SECRET_SEARCH_ALL only one match would come back and a duplicate item would go
  // unnoticed. No unlock flag is given, so looking does not change the state of a locked
  // collection.
  GList* items = secret_service_search_sync(service, &kSessionSchema, attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                            nullptr, &error);
  std::vector<StoredItem> found;
  for (GList* it = items; it; it = it->next) {
    SecretItem* item = SECRET_ITEM(it->data);
    StoredItem entry;
    gchar* label = secret_item_get_label(item);
    entry.label = label;
    g_free(label);
    // There is no secret for an item that is still locked. It is listed all the same, with empty
    // bytes, so counting items works in a locked keyring too.
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      // The pointer belongs to the value, so the bytes are copied before the unref; the explicit
      // length keeps any zero bytes.
      entry.bytes.assign(bytes, length);
      secret_value_unref(value);
    }
    found.push_back(entry);
  }
  // The caller owns both the list and a reference to each item, and this frees both.
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return found;
}

// Every test starts from and leaves behind an empty vault, so their order does not matter.
class SessionVault : public testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the clear below, which would otherwise delete the real
    // session of whoever runs the tests on their own desktop.
    if (!std::getenv("VANTRO_IN_SESSION")) GTEST_SKIP() << "needs the private session of with_session.sh";
    ASSERT_TRUE(clear_session(keyring_));
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp skipped, so the same guard is needed here. The
    // result is dropped because this is only cleanup and the next SetUp checks its own clear.
    if (std::getenv("VANTRO_IN_SESSION")) (void)clear_session(keyring_);
  }

  SecretKeyring keyring_;
};

// The two records differ in every field, so a value left over from the first would show after the
// second is saved.
const StoredSession kFirst{"tok-first", "https://acme.vantro.com", "acme", "Acme", "Ada"};
const StoredSession kSecond{"tok-second", "https://beta.vantro.com", "beta", "Beta", "Bob"};

TEST_F(SessionVault, NothingStoredLoadsAsNothing) {
  auto loaded = load_session(keyring_);
  // There are two layers to check: the outer result says whether the keyring could be read, the
  // inner optional whether it held a session. An empty vault is a success without a value, not an
  // error.
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_FALSE(loaded.value().has_value());
}

TEST_F(SessionVault, SavingTwiceLeavesOneLabelledItemHoldingTheSecondRecord) {
  ASSERT_TRUE(save_session(keyring_, kFirst));
  ASSERT_TRUE(save_session(keyring_, kSecond));
  auto items = stored_items();
  // Loading alone could not tell a replaced item from a second one beside it, so the items are
  // counted.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "Vantro session");
  EXPECT_EQ(items[0].bytes, encode_session(kSecond).value());
  auto loaded = load_session(keyring_);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded.value());
  EXPECT_EQ(loaded.value()->token, "tok-second");
  EXPECT_EQ(loaded.value()->userName, "Bob");
}

TEST_F(SessionVault, ClearingTwiceSucceedsAndLeavesNothing) {
  ASSERT_TRUE(save_session(keyring_, kFirst));
  auto first = clear_session(keyring_);
  // Nothing is left to delete at this point, and that must count as success: signing out can be
  // repeated.
  auto second = clear_session(keyring_);
  EXPECT_TRUE(first) << first.error();
  EXPECT_TRUE(second) << second.error();
  EXPECT_TRUE(stored_items().empty());
  auto loaded = load_session(keyring_);
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded.value().has_value());
}

TEST_F(SessionVault, SpecialCharactersComeBackUnchanged) {
  // Covers quotes, backslashes, control characters and UTF-8 sequences of two and three bytes. The
  // last name ends in a tab, a backslash and the letter n; a codec that escapes or unescapes once
  // too often would turn the last two into a line break.
  const StoredSession special{"a\"b\\c", "https://x.vantro.com/?q=\"1\"", "line\nfeed",
                              "Caf\xc3\xa9 M\xc3\xbc" "ller \xe2\x98\x95", "\xe5\xb1\xb1\xe7\x94\xb0\t\\n"};
  ASSERT_TRUE(save_session(keyring_, special));
  auto loaded = load_session(keyring_);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded.value());
  EXPECT_EQ(loaded.value()->token, special.token);
  EXPECT_EQ(loaded.value()->baseUrl, special.baseUrl);
  EXPECT_EQ(loaded.value()->subdomain, special.subdomain);
  EXPECT_EQ(loaded.value()->workspaceName, special.workspaceName);
  EXPECT_EQ(loaded.value()->userName, special.userName);
}

TEST_F(SessionVault, ItemWithAnExtraMemberInAnotherOrderLoadsAndTheNextSaveDropsTheMember) {
  // A fatal failure inside store_raw only leaves that function; the wrapper makes it end this test
  // as well.
  ASSERT_NO_FATAL_FAILURE(store_raw(
      R"({"userName":"U","extra":{"k":[1,2]},"workspaceName":"W","subdomain":"s","baseUrl":"b","token":"T"})"));
  auto loaded = load_session(keyring_);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded.value());
  EXPECT_EQ(loaded.value()->token, "T");
  EXPECT_EQ(loaded.value()->userName, "U");
  ASSERT_TRUE(save_session(keyring_, *loaded.value()));
  auto items = stored_items();
  ASSERT_EQ(items.size(), 1u);
  // Compares the exact bytes: the five known members in their fixed order, without spaces and
  // without "extra", whatever order they were read in.
  EXPECT_EQ(items[0].bytes, R"({"token":"T","baseUrl":"b","subdomain":"s","workspaceName":"W","userName":"U"})");
}

TEST_F(SessionVault, DamagedItemsFailToLoadAndStayInPlace) {
  // Each record is paired with a word its error must contain. In order: a missing member, a null
  // one, a repeated one, text after the object, and bytes that are not UTF-8. The last is an
  // ordinary literal because a raw string would keep \xff as four characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"token":"T","baseUrl":"b","subdomain":"s","workspaceName":"W"})", "userName"},
      {R"({"token":"T","baseUrl":"b","subdomain":"s","workspaceName":"W","userName":null})", "userName"},
      {R"({"token":"T","baseUrl":"b","subdomain":"s","workspaceName":"W","userName":"U","token":"X"})", "token"},
      {R"({"token":"T","baseUrl":"b","subdomain":"s","workspaceName":"W","userName":"U"}garbage)", "JSON"},
      {"{\"token\":\"\xff\xfe\",\"baseUrl\":\"b\",\"subdomain\":\"s\",\"workspaceName\":\"W\",\"userName\":\"U\"}",
       "UTF-8"},
  };
  for (const auto& [bytes, named] : cases) {
    // Replaces the record of the previous round, so exactly one item is expected each time without
    // clearing in between.
    ASSERT_NO_FATAL_FAILURE(store_raw(bytes));
    auto loaded = load_session(keyring_);
    ASSERT_FALSE(loaded) << bytes;
    EXPECT_NE(loaded.error().find(named), std::string::npos) << loaded.error();
    auto items = stored_items();
    ASSERT_EQ(items.size(), 1u) << bytes;
    // A failed load must neither delete nor rewrite the item, so the damaged bytes are still there
    // unchanged.
    EXPECT_EQ(items[0].bytes, bytes);
  }
}

// Runs in a child process whose session bus has no Secret Service at all; the
// parent test below starts it. Skipped when run on its own.
TEST(SecretKeyringChild, ReportsTheMissingService) {
  if (!std::getenv("VANTRO_KEYRING_CHILD")) GTEST_SKIP() << "started by SecretKeyringWithoutService only";
  SecretKeyring keyring;
  auto saved = save_session(keyring, kFirst);
  auto loaded = load_session(keyring);
  auto cleared = clear_session(keyring);
  ASSERT_FALSE(saved);
  ASSERT_FALSE(loaded);
  ASSERT_FALSE(cleared);
  // The parent test captures this output and searches it for the error texts.
  std::printf("save: %s\nload: %s\nclear: %s\n", saved.error().c_str(), loaded.error().c_str(),
              cleared.error().c_str());
}

TEST(SecretKeyringWithoutService, EveryOperationFailsWithTheBusDescription) {
  char folder[] = "/tmp/vantro-nobus.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string config = std::string(folder) + "/bus.conf";
  // A session bus that can start no services.
  std::ofstream(config) << "<busconfig><type>session</type><listen>unix:dir=" << folder
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  {
    // The daemon stays in the foreground, so the process started here is the bus itself, and it
    // prints its address to standard output for read_line() to pick up.
    ChildProcess bus({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.started()) << bus.start_error();
    const std::string address = bus.read_line();
    ASSERT_FALSE(address.empty());
    // Starts this same test binary again, limited to the child test. A new process is used so that
    // the bus address in its environment is the one libsecret connects to.
    ChildProcess child({"/proc/self/exe", "--gtest_filter=SecretKeyringChild.*", "--gtest_also_run_disabled_tests"},
                       {{"DBUS_SESSION_BUS_ADDRESS", address}, {"VANTRO_KEYRING_CHILD", "1"}});
    ASSERT_TRUE(child.started()) << child.start_error();
    auto [status, output] = child.finish();
    EXPECT_EQ(status, 0) << output;
    // A skipped test also exits with 0, so the status alone would not prove that the child test
    // ran. A skip is reported as 0 passed tests and does not match.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_NE(output.find("load: The name org.freedesktop.secrets was not provided"), std::string::npos) << output;
    EXPECT_NE(output.find("save: "), std::string::npos) << output;
  }
  // Comes after the block so that the child and then the bus, which has its socket in this folder,
  // are destroyed first.
  fs::remove_all(folder);
}

// Runs in a child process inside a session of its own (its keyring is locked
// here, and no unlock prompt can be shown); started by the test below.
TEST(SecretKeyringLockedChild, ReportsTheLockedKeyring) {
  if (!std::getenv("VANTRO_KEYRING_LOCKED_CHILD")) GTEST_SKIP() << "started by SecretKeyringLocked only";
  SecretKeyring keyring;
  // Has to come before the lock: the checks below need an item that exists but cannot be read.
  ASSERT_TRUE(save_session(keyring, kFirst));
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  // The list only borrows the collection, so g_list_free below frees the list alone and the
  // collection is released at the end.
  GList* objects = g_list_append(nullptr, collection);
  // Returns how many objects were locked, so 1 means that the default collection was.
  ASSERT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);
  ASSERT_TRUE(secret_collection_get_locked(collection));

  auto loaded = load_session(keyring);
  ASSERT_FALSE(loaded) << "answered " << (loaded.value() ? "a session" : "nothing");
  // Answering "nothing stored" here would make a locked keyring look like a signed-out user, so it
  // has to be an error.
  EXPECT_EQ(loaded.error(), "the keyring is locked");
  auto saved = save_session(keyring, kSecond);
  EXPECT_FALSE(saved);
  // The locked collection hides the item: a sign-out must not pass for done.
  auto cleared = clear_session(keyring);
  ASSERT_FALSE(cleared) << "answered success while the item is still stored";
  EXPECT_EQ(cleared.error(), "the keyring is locked");
  // The search also finds locked items, which proves that the refused clear left the session
  // stored.
  EXPECT_EQ(stored_items().size(), 1u);
  std::printf("load: %s\nsave: %s\nclear: %s\n", loaded.error().c_str(), saved ? "-" : saved.error().c_str(),
              cleared ? "-" : cleared.error().c_str());
  g_object_unref(collection);
  g_object_unref(service);
}

TEST(SecretKeyringLocked, LoadAndClearFailInsteadOfAnsweringNothing) {
  const auto session_script = fs::path(__FILE__).parent_path().parent_path() / "support/with_session.sh";
  // The link is resolved first because the path goes through a script: /proc/self/exe used there
  // would name the script's interpreter and not this test binary.
  ChildProcess child({session_script.string(), "--no-display", fs::read_symlink("/proc/self/exe").string(),
                      "--gtest_filter=SecretKeyringLockedChild.*"},
                     {{"VANTRO_KEYRING_LOCKED_CHILD", "1"}}, {"VANTRO_IN_SESSION", "DISPLAY"});
  ASSERT_TRUE(child.started()) << child.start_error();
  auto [status, output] = child.finish();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace vantro
