// The XDG autostart login item in a temporary configuration folder.
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/linux/desktop/xdg_login_item.h"

namespace vantro {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, the same as an empty file, so a missing
// entry shows up as a text mismatch and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The old value is copied into a string first,
  // because the pointer getenv returns may not survive the setenv that follows.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // An empty optional means the variable was not set before, which is kept apart from one set to
  // an empty string.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept and the destructor uses it again, so the name must outlive the
  // object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

class XdgLogin : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantro-autostart.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Only the variable is set here; the config folder itself is not created, so enable() has to
    // make it and the autostart folder below it.
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (root_ / "config").c_str());
    identity_.productName = "Vantro";
    identity_.identifier = "com.vantro.desktop";
  }
  void TearDown() override {
    // The variable is restored before the folder it points to is deleted.
    config_.reset();
    fs::remove_all(root_);
  }

  // The file name is the identifier plus ".desktop", hence the doubled ending.
  fs::path entry() const { return root_ / "config/autostart/com.vantro.desktop.desktop"; }

  fs::path root_;
  std::unique_ptr<ScopedEnv> config_;
  Identity identity_;
};

TEST_F(XdgLogin, EnableQueryDisableCycle) {
  XdgLoginItem item(identity_, "/opt/vantro/bin/vantro");
  EXPECT_EQ(item.entry_path(), entry().string());
  auto before = item.is_enabled();
  // The result has two layers: this checks that the query succeeded, the next line that its answer
  // is "off". A missing entry is an answer, not an error.
  ASSERT_TRUE(before);
  EXPECT_FALSE(before.value());

  ASSERT_TRUE(item.enable());
  EXPECT_EQ(read_file(entry()),
            "[Desktop Entry]\nType=Application\nName=Vantro\nExec=/opt/vantro/bin/vantro --at-login\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_TRUE(item.is_enabled().value());
  ASSERT_TRUE(item.enable());  // enabling again rewrites the same entry
  EXPECT_TRUE(item.is_enabled().value());

  ASSERT_TRUE(item.disable());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(item.is_enabled().value());
  // Disabling with no entry left still succeeds.
  EXPECT_TRUE(item.disable());
}

TEST_F(XdgLogin, DefaultExecutableIsThisProcess) {
  XdgLoginItem item(identity_);
  ASSERT_TRUE(item.enable());
  EXPECT_NE(read_file(entry()).find("Exec=" + fs::read_symlink("/proc/self/exe").string() + " --at-login\n"),
            std::string::npos);
}

TEST_F(XdgLogin, ExecIsQuotedSoThePathComesBackAsOneArgument) {
  // Holds a space and the characters special to shell-like quoting, plus "%u", which would be a
  // field code if its percent sign were not doubled.
  const std::string path = "/opt/My Apps/van\"tro$HOME`x`\\%u";
  XdgLoginItem item(identity_, path);
  ASSERT_TRUE(item.enable());
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry().c_str(), G_KEY_FILE_NONE, nullptr));
  // This call undoes the key file's own backslash escapes, the outermost layer; shell quoting and
  // doubled percent signs are still in the text it returns.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  ASSERT_NE(exec, nullptr);
  // The Desktop Entry format's own reading: shell-like quoting, then "%%" is a literal "%".
  std::string command(exec);
  g_free(exec);
  g_key_file_unref(file);
  std::string without_literal_percents = command;
  for (auto at = without_literal_percents.find("%%"); at != std::string::npos;
       at = without_literal_percents.find("%%", at))
    without_literal_percents.erase(at, 2);
  EXPECT_EQ(without_literal_percents.find('%'), std::string::npos) << command;  // no field code
  gint argc = 0;
  gchar** argv = nullptr;
  // This splits and unquotes but expands nothing, so "$HOME" and the backticks must come back as
  // plain text.
  ASSERT_TRUE(g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) << command;
  ASSERT_EQ(argc, 2) << command;
  std::string argument(argv[0]);
  EXPECT_STREQ(argv[1], "--at-login");
  g_strfreev(argv);
  // Searching on from at + 1 keeps a percent sign just written from pairing with the next one:
  // "%%%%" becomes "%%", not "%".
  for (auto at = argument.find("%%"); at != std::string::npos; at = argument.find("%%", at + 1))
    argument.replace(at, 2, "%");
  EXPECT_EQ(argument, path);
}

TEST_F(XdgLogin, HiddenOrSwitchedOffEntriesCountAsOff) {
  XdgLoginItem item(identity_, "/usr/bin/vantro");
  fs::create_directories(entry().parent_path());
  for (const char* text :
       {"[Desktop Entry]\nType=Application\nName=Vantro\nExec=/usr/bin/vantro\nHidden=true\n",
        "[Desktop Entry]\nType=Application\nName=Vantro\nExec=/usr/bin/vantro\nX-GNOME-Autostart-enabled=false\n"}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // query reads it.
    std::ofstream(entry()) << text;
    auto enabled = item.is_enabled();
    ASSERT_TRUE(enabled) << text;
    EXPECT_FALSE(enabled.value()) << text;
  }
  std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nExec=/usr/bin/vantro\n";
  EXPECT_TRUE(item.is_enabled().value());
}

// An entry an earlier version wrote starts the program without "--at-login":
// it is rewritten with it; an entry that is off, or already has it, is left.
TEST_F(XdgLogin, MarkingLoginStartsRewritesOnlyEnabledEntriesWithoutTheArgument) {
  XdgLoginItem item(identity_, "/usr/bin/vantro");
  fs::create_directories(entry().parent_path());
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string rewritten =
      "[Desktop Entry]\nType=Application\nName=Vantro\nExec=/usr/bin/vantro --at-login\n"
      "X-GNOME-Autostart-enabled=true\n";
  const std::string off =
      "[Desktop Entry]\nType=Application\nName=Vantro\nExec=/usr/bin/vantro\nX-GNOME-Autostart-enabled=false\n";
  // The program differs from the item's own path, so any rewrite of this entry would show.
  const std::string marked = "[Desktop Entry]\nType=Application\nName=Vantro\nExec=/opt/other --at-login\n";
  // The second case, "--at-loginx", merely begins with the argument and must not count as having
  // it.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nName=Vantro\nExec=/usr/bin/vantro\n", rewritten},
      {"[Desktop Entry]\nType=Application\nName=Vantro\nExec=/usr/bin/vantro --at-loginx\n", rewritten},
      {off, off},
      {marked, marked},
  };
  for (const Case& c : cases) {
    std::ofstream(entry()) << c.before;
    item.mark_login_start();
    EXPECT_EQ(read_file(entry()), c.after) << c.before;
  }
  // Without an entry, marking must not create one, since that would turn the login item on.
  fs::remove(entry());
  item.mark_login_start();
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(XdgLogin, FallsBackToDotConfigUnderHome) {
  // Overrides the fixture's value; going out of scope puts that value back before TearDown runs.
  ScopedEnv no_config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", (root_ / "home").c_str());
  XdgLoginItem item(identity_, "/usr/bin/vantro");
  ASSERT_TRUE(item.enable());
  EXPECT_TRUE(fs::exists(root_ / "home/.config/autostart/com.vantro.desktop.desktop"));
}

TEST_F(XdgLogin, FailuresAreReportedNotFatal) {
  XdgLoginItem item(identity_, "/usr/bin/vantro");
  // A file where the autostart folder should be: nothing can be created,
  // read or removed below it (permissions would not stop root).
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config/autostart") << "not a folder";
  auto enabled = item.enable();
  ASSERT_FALSE(enabled);
  EXPECT_FALSE(enabled.error().empty());
  // Here too the query succeeds with "off", while disable() below reports an error, unlike for an
  // entry that is simply absent.
  EXPECT_FALSE(item.is_enabled().value());
  EXPECT_FALSE(item.disable());

  // The plain file has to go first, or the folder of the same name could not be created.
  fs::remove(root_ / "config/autostart");
  fs::create_directories(entry().parent_path());
  std::ofstream(entry()) << "this is not a key file\n";
  // An unparsable entry makes the query itself fail; it is not reported as "off".
  EXPECT_FALSE(item.is_enabled());
}

}  // namespace
}  // namespace vantro
