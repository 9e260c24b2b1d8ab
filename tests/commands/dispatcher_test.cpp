/*
 * Drives the dispatcher with a small table of made-up commands that cover the main, worker and
 * async placements, and checks that a call gets one outcome however it ends. The handlers have no
 * state of their own, so they leave the thread and the run count in globals, which SetUp clears
 * before each test. Futures and the delivery counter tell an answer given inside dispatch from one
 * that arrives later. The last tests use Reply without a dispatcher, for calls that nobody
 * answers.
 */
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"
#include "dispatch_fixture.hpp"

namespace corva::commands {
namespace {

using json = platform::PageJson;

// Handlers are plain functions; what they saw goes here.
std::atomic<std::thread::id> g_ran_on;
// Atomic, like the thread id, because the worker and async threads write it while the test thread
// reads it.
std::atomic<int> g_runs{0};

// Both globals are written before the outcome is returned, so a test that holds the outcome sees
// them. Returning args shows what the dispatcher passed on.
Outcome record_thread(const json& args, const CommandContext&) {
  g_ran_on = std::this_thread::get_id();
  ++g_runs;
  return args;
}

// Waits for the coordinator lock the way the coordinator's commands do.
Outcome take_coordinator_lock(const json&, const CommandContext& ctx) {
  // The pointer needs no check here: the table lists the state as a parameter, so a call without
  // it is rejected before the work runs.
  auto guard = ctx.coordinator_state->lock();
  ++g_runs;
  return json("locked");
}

// Reports the whole context as JSON, so a single comparison covers the arguments, the label and
// both states.
Outcome echo_context(const json& args, const CommandContext& ctx) {
  return json{{"args", args},
              {"label", ctx.window_label},
              {"coordinator", ctx.coordinator_state != nullptr},
              {"event_bus", ctx.event_bus_state != nullptr}};
}

Outcome fail_with_text(const json&, const CommandContext&) { return std::unexpected("Failed to do it: because"); }
Outcome throw_failure(const json&, const CommandContext&) { throw std::runtime_error("boom"); }

const std::vector<Param> kKeyOnly{JsonArg{"key", ArgKind::String}};
// The order counts: the state comes first, so its absence is reported before the key is looked at.
const std::vector<Param> kCoordinatorAndKey{Injected::CoordinatorState, JsonArg{"key", ArgKind::String}};

// Three entries share record_thread and the same parameters and differ only in placement, so a
// difference in behaviour comes from the placement alone.
CommandTable test_table() {
  return CommandTable({
      {"main_command", kKeyOnly, Placement::Main, record_thread},
      {"async_command", kKeyOnly, Placement::Async, record_thread},
      {"worker_command", kKeyOnly, Placement::Worker, record_thread},
      {"locking_command", {Injected::CoordinatorState}, Placement::Worker, take_coordinator_lock},
      {"context_command", kCoordinatorAndKey, Placement::Main, echo_context},
      {"failing_command", {}, Placement::Main, fail_with_text},
      {"throwing_command", {}, Placement::Worker, throw_failure},
  });
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_runs = 0;
    g_ran_on = std::thread::id();
  }
  testing::DispatchFixture fixture{test_table()};
};

TEST_F(DispatcherTest, MainCommandsAnswerInsideTheCall) {
  auto pending = testing::pending_reply("main_command");
  ASSERT_TRUE(fixture.dispatcher().dispatch("main_command", json{{"key", "a"}}, "settings", pending.reply));
  // Checked before get(), which would wait for a late answer and so hide it.
  EXPECT_EQ(*pending.deliveries, 1);
  EXPECT_EQ(g_ran_on.load(), std::this_thread::get_id());
  EXPECT_EQ(pending.outcome.get(), Outcome(json{{"key", "a"}}));
}

TEST_F(DispatcherTest, WorkerAndAsyncCommandsRunOffTheCallingThread) {
  for (const char* name : {"worker_command", "async_command"}) {
    EXPECT_EQ(fixture.call(name, json{{"key", "b"}}), Outcome(json{{"key", "b"}})) << name;
    // call() has waited for the outcome, so the handler has stored its thread by now.
    EXPECT_NE(g_ran_on.load(), std::this_thread::get_id()) << name;
  }
}

TEST_F(DispatcherTest, RejectedArgumentsAnswerAtOnceWithoutRunningTheWork) {
  for (const char* name : {"main_command", "worker_command", "async_command"}) {
    auto pending = testing::pending_reply(name);
    ASSERT_TRUE(fixture.dispatcher().dispatch(name, json::object(), "settings", pending.reply));
    // Holds for the worker and async commands too: arguments are checked inside dispatch, before
    // any work is handed to a runtime.
    EXPECT_EQ(*pending.deliveries, 1) << name;
  }
  (void)fixture.call("main_command", json{{"key", "x"}});  // only the run count matters here
  // The one run is the call with a key; the three rejected calls add nothing.
  EXPECT_EQ(g_runs, 1);
}

// While the coordinator's event loop holds the lock (a transcription), a command that needs it
// waits on the worker, and the main thread goes on serving other commands.
TEST_F(DispatcherTest, ACommandWaitingForTheCoordinatorLockDoesNotHoldTheCallingThread) {
  fixture.coordinator = std::make_shared<CoordinatorState>();
  // held reports that the lock is taken, and release tells the thread to give it up.
  std::promise<void> held;
  std::promise<void> release;
  std::thread event_loop([&, release_signal = release.get_future()]() mutable {
    auto guard = fixture.coordinator->lock();
    held.set_value();
    release_signal.wait();
  });
  // Without this wait the command could get the lock first and answer at once, and the check that
  // it is still unanswered would fail by chance.
  held.get_future().wait();

  auto waiting = testing::pending_reply("locking_command");
  ASSERT_TRUE(fixture.dispatcher().dispatch("locking_command", json::object(), "settings", waiting.reply));
  auto meanwhile = testing::pending_reply("main_command");
  ASSERT_TRUE(fixture.dispatcher().dispatch("main_command", json{{"key", "k"}}, "settings", meanwhile.reply));
  EXPECT_EQ(*meanwhile.deliveries, 1);
  EXPECT_FALSE(waiting.reply.answered());

  // The thread waits for this signal, so it must come before join. The command can take the lock
  // only once the guard is gone, so its outcome is read last.
  release.set_value();
  event_loop.join();
  EXPECT_EQ(waiting.outcome.get(), Outcome(json("locked")));
}

TEST_F(DispatcherTest, InjectedParametersComeFromTheContextAndOnlyTableKeysReachTheWork) {
  // coordinatorState and app are plain page data that share names with things the context
  // supplies. They must not stand in for them, so the first call is rejected although the page
  // sent a coordinatorState.
  const json page_args{{"key", "v"}, {"coordinatorState", {{"fake", true}}}, {"app", 1}, {"extra", 2}};
  EXPECT_EQ(fixture.call("context_command", page_args),
            Outcome(std::unexpected("state not managed for field `coordinatorState` on command `context_command`. "
                                    "You must call `.manage()` before using this command")));

  fixture.coordinator = std::make_shared<CoordinatorState>();
  const auto outcome = fixture.call("context_command", page_args, "onboarding");
  ASSERT_TRUE(outcome.has_value() && outcome->has_value());
  // The first star opens the optional from call(), the second the Outcome. Of the four page keys
  // only key is left in args, as it is the only one the table lists.
  EXPECT_EQ(**outcome,
            (json{{"args", {{"key", "v"}}}, {"label", "onboarding"}, {"coordinator", true}, {"event_bus", false}}));
}

TEST_F(DispatcherTest, AFailedCommandRejectsWithItsTextAsItStands) {
  // Text returned as an error gets no prefix, unlike an exception, whose message follows "Command
  // ... failed:".
  EXPECT_EQ(fixture.call("failing_command", json::object()), Outcome(std::unexpected("Failed to do it: because")));
}

TEST_F(DispatcherTest, EveryCallGetsExactlyOneOutcome) {
  // A failure escaping the work still answers, once.
  auto thrown = testing::pending_reply("throwing_command");
  ASSERT_TRUE(fixture.dispatcher().dispatch("throwing_command", json::object(), "settings", thrown.reply));
  EXPECT_EQ(thrown.outcome.get(), Outcome(std::unexpected("Command throwing_command failed: boom")));
  EXPECT_EQ(*thrown.deliveries, 1);

  // Many calls in flight on all placements: one outcome each.
  std::vector<testing::PendingReply> calls;
  for (int i = 0; i < 30; ++i) {
    // The remainder spreads the calls evenly: ten each for the main, worker and async commands.
    const char* name = i % 3 == 0 ? "main_command" : i % 3 == 1 ? "worker_command" : "async_command";
    calls.push_back(testing::pending_reply(name));
    fixture.dispatcher().dispatch(name, json{{"key", std::to_string(i)}}, "settings", calls.back().reply);
  }
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(calls[i].outcome.get(), Outcome(json{{"key", std::to_string(i)}}));
    // The reply kept in calls shares its state with the one that was dispatched, so a second send
    // returns false and the count stays at 1.
    EXPECT_FALSE(calls[i].reply.send(json(nullptr)));
    EXPECT_EQ(*calls[i].deliveries, 1);
  }
}

TEST(Reply, AChannelDroppedUnansweredRejectsTheCall) {
  auto pending = testing::pending_reply("lost_command");
  { auto dropped = std::move(pending.reply); }
  // With the last handle gone nothing could answer any more, so dropping it delivers this
  // rejection and get() returns.
  EXPECT_EQ(pending.outcome.get(), Outcome(std::unexpected("Command lost_command ended without a reply")));
}

TEST(Reply, AJobDroppedWithItsRuntimeStillAnswers) {
  auto pending = testing::pending_reply("queued_command");
  {
    // The runtime has to be destroyed before the outcome is read, because that is what drops the
    // queued job and the reply inside it.
    util::AsyncRuntime runtime(1);
    // The first job stops the runtime, so the second stays queued until the runtime goes away.
    runtime.post([&runtime] { runtime.context().stop(); });
    // The reply is moved and not copied into the job; a copy left in the test would keep the call
    // open after the job is dropped.
    runtime.post([reply = std::move(pending.reply)] { reply.send(json("ran")); });
  }
  EXPECT_EQ(pending.outcome.get(), Outcome(std::unexpected("Command queued_command ended without a reply")));
  EXPECT_EQ(*pending.deliveries, 1);
}

}  // namespace
}  // namespace corva::commands
