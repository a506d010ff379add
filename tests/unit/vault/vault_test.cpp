/*
 * Tests saving, loading and clearing a session through a keyring, using a fake that keeps its
 * items in a map. A save encodes the session before touching the keyring and replaces the single
 * item; a load decodes that item and tells nothing stored apart from a failure. Errors of the
 * keyring reach the caller unchanged.
 */
#include "vault/vault.h"

#include <map>

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace vantro {
namespace {

using testing_fakes::FakeKeyring;

const StoredSession kFirst{"tok-1", "https://acme.vantro.com", "acme", "Acme", "Ada"};
// The quote and the backslash make sure that loading undoes the escaping.
const StoredSession kSecond{"tok-2", "https://beta.vantro.com", "beta", "Beta \"B\"", "Bo\\b"};

TEST(Vault, NothingStoredLoadsAsNothing) {
  FakeKeyring keyring;
  auto loaded = load_session(keyring);
  // The result succeeds but holds an empty optional; an absent session is no error.
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded.value().has_value());
}

TEST(Vault, SaveWritesTheCompactFormUnderTheServiceAndAccount) {
  FakeKeyring keyring;
  ASSERT_TRUE(save_session(keyring, kFirst));
  ASSERT_NE(keyring.stored(), nullptr);
  EXPECT_EQ(*keyring.stored(),
            R"({"token":"tok-1","baseUrl":"https://acme.vantro.com","subdomain":"acme","workspaceName":"Acme","userName":"Ada"})");
  EXPECT_EQ(keyring.items.size(), 1u);
}

TEST(Vault, SecondSaveReplacesTheFirstAndLoadsBack) {
  FakeKeyring keyring;
  ASSERT_TRUE(save_session(keyring, kFirst));
  ASSERT_TRUE(save_session(keyring, kSecond));
  // Both saves use the same key, so no second item appears.
  EXPECT_EQ(keyring.items.size(), 1u);
  auto loaded = load_session(keyring);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded.value());
  EXPECT_EQ(loaded.value()->token, "tok-2");
  EXPECT_EQ(loaded.value()->workspaceName, "Beta \"B\"");
  EXPECT_EQ(loaded.value()->userName, "Bo\\b");
}

TEST(Vault, ClearRemovesTheItemAndSucceedsWhenNothingIsStored) {
  FakeKeyring keyring;
  ASSERT_TRUE(save_session(keyring, kFirst));
  EXPECT_TRUE(clear_session(keyring));
  EXPECT_EQ(keyring.stored(), nullptr);
  EXPECT_TRUE(clear_session(keyring));
}

TEST(Vault, DamagedItemFailsToLoadAndIsKept) {
  // One text lacks userName, one is not UTF-8 and one has text after the object.
  for (const std::string& damaged :
       {std::string(R"({"token":"","baseUrl":"","subdomain":"","workspaceName":""})"), std::string("\xff\xfe"),
        std::string(R"({"token":"","baseUrl":"","subdomain":"","workspaceName":"","userName":""} x)")}) {
    FakeKeyring keyring;
    keyring.items[{"com.vantro.desktop", "session"}] = damaged;
    auto loaded = load_session(keyring);
    EXPECT_FALSE(loaded) << damaged;
    // A failed load must not delete or rewrite the item.
    ASSERT_NE(keyring.stored(), nullptr);
    EXPECT_EQ(*keyring.stored(), damaged);
  }
}

TEST(Vault, KeyringFailuresAreTheOperationsFailures) {
  FakeKeyring keyring;
  keyring.failure = "Cannot create an item in a locked collection";
  auto saved = save_session(keyring, kFirst);
  auto loaded = load_session(keyring);
  auto cleared = clear_session(keyring);
  ASSERT_FALSE(saved);
  ASSERT_FALSE(loaded);
  ASSERT_FALSE(cleared);
  EXPECT_EQ(saved.error(), *keyring.failure);
  EXPECT_EQ(loaded.error(), *keyring.failure);
  EXPECT_EQ(cleared.error(), *keyring.failure);
}

TEST(Vault, ARecordThatCannotBeStoredIsNotWritten) {
  FakeKeyring keyring;
  StoredSession bad = kFirst;
  // The byte 0xc3 starts a two-byte sequence that never ends, so encoding fails and no write is
  // attempted.
  bad.userName = "\xc3";
  EXPECT_FALSE(save_session(keyring, bad));
  EXPECT_EQ(keyring.writes, 0);
}

}  // namespace
}  // namespace vantro
