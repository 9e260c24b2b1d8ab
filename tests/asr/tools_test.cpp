// The developer tools' command lines: help, unknown options and bad numbers write nothing.
#if defined(CORVA_ASR_MODEL_WRITER) && defined(CORVA_ASR_RUNNER)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_models.hpp"
#include "util/process.hpp"

namespace corva::asr {
namespace {

util::ProcessOutput run_tool(const std::string& program, std::vector<std::string> args) {
  auto output = util::system_process_runner().run(util::ProcessRequest(program, std::move(args)));
  EXPECT_TRUE(output.has_value());
  return output.value_or(util::ProcessOutput{});
}

TEST(Tools, HelpPrintsUsageAndSucceeds) {
  for (const std::string tool : {CORVA_ASR_MODEL_WRITER, CORVA_ASR_RUNNER}) {
    const auto out = run_tool(tool, {"--help"});
    EXPECT_EQ(out.exit_code, 0) << tool;
    EXPECT_TRUE(out.stdout_text.starts_with("usage: ")) << tool;
  }
  const auto cwd = std::filesystem::current_path();
  EXPECT_FALSE(std::filesystem::exists(cwd / "--help"));
}

TEST(Tools, ModelWriterRefusesBadCommandLinesAndWritesNothing) {
  const auto out_file = (testing::temp_dir() / "tool_out.bin").string();
  const std::vector<std::vector<std::string>> cases{
      {out_file, "--ftype", "x"},           {out_file, "--ftype", "5"}, {out_file, "--state", "12abc"},
      {out_file, "--heads", "-1"},          {out_file, "--seed", ""},   {out_file, "--bogus", "1"},
      {out_file, "--size", "huge"},         {out_file, "--text-ctx"},   {"--ftype", "1"},
      {out_file, "--vocab", "99999999999"},
  };
  for (const auto& args : cases) {
    std::filesystem::remove(out_file);
    const auto out = run_tool(CORVA_ASR_MODEL_WRITER, args);
    EXPECT_EQ(out.exit_code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(out.stderr_text.find("usage: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out_file)) << ::testing::PrintToString(args);
  }
}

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

}  // namespace
}  // namespace corva::asr

#endif
