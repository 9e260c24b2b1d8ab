/*
 * Checks the simulated audio device and host, which deliver scripted blocks and errors in place of
 * real hardware. A test fills a SimDeviceSpec, builds an input stream with its callbacks and
 * starts it with play; the callbacks then run on the stream's own thread. The test waits on the
 * device's counts before it looks at what arrived, and ends the stream by resetting its pointer.
 */
#include "platform/sim/sim_audio.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace corva::platform::audio {
namespace {

TEST(SimAudio, StreamDeliversBlocksInOrderOnItsOwnThreadAfterPlay) {
  SimDeviceSpec spec;
  spec.blocks = {std::vector<float>{0.1f, 0.2f}, std::vector<float>{0.3f}};
  auto device = std::make_shared<SimAudioDevice>(spec);
  // The callback writes this and the thread id without a lock, so the test reads them only after
  // wait_for_blocks has counted both scripted blocks.
  std::vector<float> received;
  std::thread::id callback_thread;
  auto stream = device->build_input_stream_f32(
      {1, 48000, SampleFormat::F32},
      [&](std::span<const float> block) {
        callback_thread = std::this_thread::get_id();
        received.insert(received.end(), block.begin(), block.end());
      },
      nullptr);
  ASSERT_TRUE(stream.has_value());
  // Building a stream delivers nothing; delivery starts with play.
  EXPECT_EQ(device->stats().blocks_delivered, 0u);
  ASSERT_TRUE((*stream)->play().has_value());
  ASSERT_TRUE(device->wait_for_blocks(2));
  EXPECT_EQ(received, (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_TRUE(callback_thread != std::this_thread::get_id());
  EXPECT_EQ(device->stats().streams_open, 1u);
  // This resets the pointer inside the result, not the result itself: the stream is destroyed and
  // the device counts it as closed.
  stream->reset();
  EXPECT_EQ(device->stats().streams_open, 0u);
}

TEST(SimAudio, NoCallbackRunsAfterTheStreamIsDestroyed) {
  SimDeviceSpec spec;
  // Far more blocks than the ten waited for, so that the stream most likely still has work when it
  // is destroyed.
  spec.blocks.assign(20000, std::vector<float>{0.0f});
  auto device = std::make_shared<SimAudioDevice>(spec);
  std::atomic<bool> destroyed{false};
  std::atomic<bool> late_call{false};
  // Once true, late_call stays true, so one late callback is not hidden by others.
  auto stream = device->build_input_stream_f32(
      {1, 48000, SampleFormat::F32}, [&](std::span<const float>) { late_call = late_call || destroyed.load(); },
      nullptr);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->play().has_value());
  ASSERT_TRUE(device->wait_for_blocks(10));
  stream->reset();
  // Set only after the reset has returned: a callback that finishes while the stream is being
  // destroyed is allowed, a later one is not.
  destroyed = true;
  const auto delivered = device->stats().blocks_delivered;
  EXPECT_FALSE(late_call.load());
  EXPECT_EQ(device->stats().blocks_delivered, delivered);
}

TEST(SimAudio, ScriptedFailuresAndMismatchedBlocks) {
  SimDeviceSpec failing;
  // The scripted text comes back unchanged from the build call, in place of a stream.
  failing.build_error = "device busy";
  SimAudioDevice broken(failing);
  auto built = broken.build_input_stream_i16(
      {1, 16000, SampleFormat::I16}, [](auto) {}, nullptr);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error(), "device busy");

  SimDeviceSpec mismatched;
  // A block of floats for an i16 stream does not reach the data callback. It still counts for
  // wait_for_blocks, and it gives an error of its own ahead of the scripted one, hence two errors
  // below.
  mismatched.blocks = {std::vector<float>{1.0f}};
  mismatched.stream_errors = {"overflow"};
  auto device = std::make_shared<SimAudioDevice>(mismatched);
  std::vector<std::string> errors;
  std::mutex mutex;
  auto stream = device->build_input_stream_i16(
      {1, 16000, SampleFormat::I16}, [](auto) { FAIL() << "no i16 block was scripted"; },
      [&](std::string_view error) {
        // This runs on the stream's thread. The checks at the end read the list without the lock,
        // which they can do because the stream is destroyed by then and calls no more.
        std::lock_guard lock(mutex);
        errors.emplace_back(error);
      });
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->play().has_value());
  ASSERT_TRUE(device->wait_for_blocks(1));
  // The scripted stream error follows the block on the stream's thread: wait for it before stopping.
  ASSERT_TRUE(device->wait_for_errors(2));
  stream->reset();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], "overflow");
}

TEST(SimAudio, HostListsDevicesAndDefault) {
  auto a = std::make_shared<SimAudioDevice>(SimDeviceSpec{});
  SimDeviceSpec output_only;
  output_only.name = std::string("Speakers");
  // An empty list, unlike the default, means that the device takes no input, so input_devices
  // leaves it out.
  output_only.supported_configs = std::vector<SupportedInputConfigRange>{};
  auto b = std::make_shared<SimAudioDevice>(output_only);
  SimAudioHost host({a, b}, 0);
  EXPECT_EQ(host.default_input_device(), a);
  auto inputs = input_devices(host);
  ASSERT_TRUE(inputs.has_value());
  ASSERT_EQ(inputs->size(), 1u);
  EXPECT_EQ((*inputs)[0], a);

  // When listing fails there is no default device, and input_devices hands on the host's error
  // text.
  SimAudioHost none({}, std::nullopt, "enumeration failed");
  EXPECT_EQ(none.default_input_device(), nullptr);
  EXPECT_EQ(input_devices(none).error(), "enumeration failed");
}

TEST(SimAudio, SplitIntoBlocksKeepsFramesTogether) {
  // Two channels times two frames make four samples a block. Seven samples give blocks of 4 and 3:
  // the rest is kept, neither dropped nor padded.
  const auto blocks = split_into_blocks({1, 2, 3, 4, 5, 6, 7}, 2, 2);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(std::get<std::vector<float>>(blocks[0]), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(std::get<std::vector<float>>(blocks[1]), (std::vector<float>{5, 6, 7}));
}

}  // namespace
}  // namespace corva::platform::audio
