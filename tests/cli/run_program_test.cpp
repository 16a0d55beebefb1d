// The child-process runner used by the command-line tests.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"

namespace {

RunOptions Shell() {
  RunOptions o;
  o.program = "/bin/sh";
  return o;
}

TEST(RunProgram, ArgumentsStreamsAndStatus) {
  // Arguments arrive byte for byte, without a shell splitting them.
  const ProgramResult r = RunProgram(
      {"-c", "printf '%s|' \"$@\"; printf 'E' >&2; exit 3", "sh", "a b", "", "\xff*", "-x"},
      Shell());
  EXPECT_EQ(r.out, "a b||\xff*|-x|");
  EXPECT_EQ(r.err, "E");
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.started);
}

TEST(RunProgram, DirectoryEnvironmentAndInput) {
  RunOptions o = Shell();
  o.working_directory = "/";
  o.environment = {{"RUN_PROGRAM_TEST", "v=1"}};
  o.unset_environment = {"HOME"};
  o.input = "line\n";
  const ProgramResult r =
      RunProgram({"-c", "pwd; echo \"$RUN_PROGRAM_TEST ${HOME-unset}\"; cat"}, o);
  EXPECT_EQ(r.out, "/\nv=1 unset\nline\n");
  EXPECT_EQ(r.status, 0);
}

TEST(RunProgram, LargeOutputOnBothStreams) {
  // More than a pipe buffer on each stream: both are drained together.
  const ProgramResult r =
      RunProgram({"-c",
                  "i=0; while [ $i -lt 3000 ]; do echo 0123456789012345678901234567890; "
                  "echo 0123456789012345678901234567890 >&2; i=$((i+1)); done"},
                 Shell());
  EXPECT_EQ(r.out.size(), 3000u * 32);
  EXPECT_EQ(r.err.size(), 3000u * 32);
  EXPECT_EQ(r.status, 0);
}

TEST(RunProgram, TimeoutSignalAndMissingProgram) {
  RunOptions o = Shell();
  o.timeout_seconds = 0.3;
  // The shell's own child holds the pipes too; the whole group is ended.
  const ProgramResult slow = RunProgram({"-c", "sleep 30; echo late"}, o);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.status, -1);
  EXPECT_NE(slow.signal, 0);

  const ProgramResult killed = RunProgram({"-c", "kill -TERM $$"}, Shell());
  EXPECT_EQ(killed.signal, 15);

  RunOptions missing;
  missing.program = "/nonexistent/program";
  const ProgramResult r = RunProgram({}, missing);
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.err.find("cannot execute /nonexistent/program"), std::string::npos);
}

}  // namespace
