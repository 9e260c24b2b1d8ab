// The developer tools' command lines: help, unknown options and bad numbers write nothing.
#if defined(CORVA_ASR_MODEL_WRITER) && defined(CORVA_ASR_RUNNER) && defined(CORVA_ASR_ACCURACY)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_models.hpp"
#include "util/process.hpp"

namespace corva::asr {
namespace {

// Runs a tool and returns its output. A process that could not be run fails the test here, and the
// default output handed back lets the caller go on to its own checks.
util::ProcessOutput run_tool(const std::string& program, std::vector<std::string> args) {
  auto output = util::system_process_runner().run(util::ProcessRequest(program, std::move(args)));
  EXPECT_TRUE(output.has_value());
  return output.value_or(util::ProcessOutput{});
}

TEST(Tools, HelpPrintsUsageAndSucceeds) {
  for (const std::string tool : {CORVA_ASR_MODEL_WRITER, CORVA_ASR_RUNNER, CORVA_ASR_ACCURACY}) {
    const auto out = run_tool(tool, {"--help"});
    EXPECT_EQ(out.exit_code, 0) << tool;
    EXPECT_TRUE(out.stdout_text.starts_with("usage: ")) << tool;
  }
  // The model writer takes its output path as a plain argument, so a tool that mistook the option
  // for a path could leave a file of that name behind.
  const auto cwd = std::filesystem::current_path();
  EXPECT_FALSE(std::filesystem::exists(cwd / "--help"));
}

TEST(Tools, ModelWriterRefusesBadCommandLinesAndWritesNothing) {
  const auto out_file = (testing::temp_dir() / "tool_out.bin").string();
  // Besides unknown options, the cases cover trailing letters after a number, an empty number, an
  // option without its value, a missing output path, and 99999999999, which exceeds the 2147483647
  // that a 32-bit int can hold.
  const std::vector<std::vector<std::string>> cases{
      {out_file, "--ftype", "x"},           {out_file, "--ftype", "5"}, {out_file, "--state", "12abc"},
      {out_file, "--heads", "-1"},          {out_file, "--seed", ""},   {out_file, "--bogus", "1"},
      {out_file, "--size", "huge"},         {out_file, "--text-ctx"},   {"--ftype", "1"},
      {out_file, "--vocab", "99999999999"},
  };
  for (const auto& args : cases) {
    // Removed before each run, so that a file found afterwards can only come from this case.
    std::filesystem::remove(out_file);
    const auto out = run_tool(CORVA_ASR_MODEL_WRITER, args);
    EXPECT_EQ(out.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(out.stderr_text.find("usage: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out_file)) << ::testing::PrintToString(args);
  }
}

// Exit code 2 together with the usage text marks a refused command line, so the placeholder file
// names do not matter: each case has a bad value, an unknown option or something left out.
TEST(Tools, RunnerRefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases{
      {"m.bin", "a.wav", "--threads", "two"}, {"m.bin", "a.wav", "--threads", "0"},
      {"m.bin", "a.wav", "--bogus"},          {"m.bin"},
      {"m.bin", "a.wav", "--language"},
  };
  for (const auto& args : cases) {
    const auto out = run_tool(CORVA_ASR_RUNNER, args);
    EXPECT_EQ(out.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(out.stderr_text.find("usage: "), std::string::npos);
  }
}

// The accuracy measure on a small q5_1 model: a line per built-in audio with its steps (those asked for
// and the prompt's) and the total; an f16 model, which has no integer products, and bad command lines
// are refused.
TEST(Tools, AccuracyMeasureComparesTheIntegerProductsWithTheFloatPath) {
  // Three steps asked for plus the prompt's one make steps_per_audio=4, and three audios make the
  // total of 12 checked below.
  const auto out =
      run_tool(CORVA_ASR_ACCURACY, {testing::model_path(testing::small_spec(9)), "--steps", "3", "--threads", "2"});
  EXPECT_EQ(out.exit_code, 0) << out.stderr_text;
  EXPECT_NE(out.stdout_text.find("type=q5_1 steps_per_audio=4"), std::string::npos) << out.stdout_text;
  std::size_t audios = 0;
  // The newline in the search text counts only lines that start with audio=, and searching on from
  // at + 1 moves past the match just found.
  for (std::size_t at = out.stdout_text.find("\naudio="); at != std::string::npos;
       at = out.stdout_text.find("\naudio=", at + 1)) {
    ++audios;
  }
  EXPECT_EQ(audios, 3u) << out.stdout_text;
  EXPECT_NE(out.stdout_text.find("total steps=12 same_top_token="), std::string::npos) << out.stdout_text;

  // A well-formed command line with an unsuitable model exits with 1, which keeps it apart from
  // the 2 of a bad command line.
  EXPECT_EQ(run_tool(CORVA_ASR_ACCURACY, {testing::model_path(testing::small_spec(1))}).exit_code, 1);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"m.bin", "--steps", "0"}, {"--threads"}, {}, {"m.bin", "--bogus"}}) {
    EXPECT_EQ(run_tool(CORVA_ASR_ACCURACY, args).exit_code, 2) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace corva::asr

#endif
