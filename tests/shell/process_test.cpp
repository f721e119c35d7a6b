// The process facts a restart relies on, re-executing, and the desktop
// opener's refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "shell/opener.hpp"
#include "shell/process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zadodad;

TEST(ShellProcess, ArgumentsComeFromTheKernelWithTheProgramFirst) {
  std::vector<std::string> arguments = shell::process_arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("shell_tests"), std::string::npos) << arguments[0];
  EXPECT_EQ(shell::working_directory(), fs::current_path());
}

TEST(ShellProcess, ARestartRunsTheProgramByThePathItWasStartedBy) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  struct Case {
    std::vector<std::string> arguments;
    std::optional<fs::path> start;
    fs::path expected;
  };
  // The started-by path, not the file it resolves to, so that an update that
  // swaps a link runs the new program.
  const Case cases[] = {
      {{"/opt/zadodad/current/bin/zadodad", "zadodad://x"}, fs::path("/home/u"), "/opt/zadodad/current/bin/zadodad"},
      {{"build/zadodad"}, fs::path("/work/tree"), "/work/tree/build/zadodad"},
      {{"zadodad"}, fs::path("/work/tree"), self},  // found through PATH: the running file
      {{}, std::nullopt, self},
      {{"build/zadodad"}, std::nullopt, self},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    EXPECT_EQ(shell::restart_program(c.arguments, c.start), c.expected);
  }
}

TEST(ShellProcessDeathTest, ReexecReplacesTheProcessOrSaysWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shell::reexec("/bin/sh", {"sh", "-c", "exit 42"}), ::testing::ExitedWithCode(42), "");
  std::string failure = shell::reexec("/no/such/program", {"program"});
  EXPECT_NE(failure.find("could not be started again"), std::string::npos) << failure;
}

TEST(ShellOpener, RefusesWhatTheDesktopCannotOpen) {
  shell::DesktopOpener opener;
  EXPECT_TRUE(opener.open_url("not an address").has_value());
  // No application handles an unknown scheme: the failure is reported.
  EXPECT_TRUE(opener.open_url("zadodad-no-such-scheme-0f3c://x").has_value());
  EXPECT_TRUE(opener.open_folder("/no/such/folder").has_value());
  EXPECT_TRUE(opener.open_folder("relative/folder").has_value());
}

}  // namespace
