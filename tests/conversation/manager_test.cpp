// The manager and the session bridge, against the fake `claude` program.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "conv_testing.h"
#include "conversation/conversation.h"
#include "conversation/dump.h"
#include "conversation/internal.h"

namespace conversation {
namespace {

using convtest::Kinds;
using convtest::RawHas;
using convtest::ReadFakeLog;
using convtest::ReadUntil;
using convtest::ReadUntilKind;

// What the send endpoint passes: no program, no data folder.
Config SendCfg(const std::string& id, const std::string& cwd, std::string mode = "default") {
  // Leaves model and bin unset: GetOrCreateKeepsTheFirstConfig relies on no --model flag reaching
  // the child, and the program comes from the manager.
  Config c;
  c.session_id = id;
  c.cwd = cwd;
  c.mode = std::move(mode);
  return c;
}

class ManagerTest : public ::testing::Test {
 protected:
  // Every conversation this manager makes runs the fake program and dumps into the test's own data
  // folder, unless its Config names a bin of its own, as the error case in
  // ActiveCountCountsRunningOnly does.
  ManagerTest() {
    mgr_.SetBin(convtest::FakeClaude());
    mgr_.SetDataDir(data_);
  }

  Config Cfg(const std::string& id, std::string mode = "default") const {
    return SendCfg(id, cwd_, std::move(mode));
  }

  // The send endpoint's sequence.
  std::shared_ptr<Conversation> Send(const std::string& id, std::string_view text,
                                     std::int64_t turn = 0) {
    // The bridge is ensured only after the conversation exists, because EnsureBridge on an unknown
    // id does nothing. The turn index is set before sending so the frames of this turn carry it.
    auto conv = mgr_.GetOrCreate(Cfg(id));
    mgr_.EnsureBridge(id);
    conv->SetTurnIndex(turn);
    auto st = conv->SendMessage(text);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    return conv;
  }

  // Declared before cwd_ and data_, which call Mkdir on it: members are initialised in declaration
  // order.
  testsupport::TempDir tmp_;
  std::string cwd_ = tmp_.Mkdir("work");
  std::string data_ = tmp_.Mkdir("data");
  Manager mgr_;
};

TEST_F(ManagerTest, GetOrCreateKeepsTheFirstConfig) {
  // The second call differs in mode, folder and model, and none of it takes effect: the started
  // child gets the first call's mode "plan" and no --model flag.
  auto a = mgr_.GetOrCreate(Cfg("s", "plan"));
  Config other = Cfg("s", "bypassPermissions");
  other.cwd = tmp_.Mkdir("elsewhere");
  other.model = "claude-other";
  auto b = mgr_.GetOrCreate(other);
  EXPECT_EQ(a, b);
  EXPECT_EQ(mgr_.Get("s"), a);
  EXPECT_EQ(mgr_.Get("t"), nullptr);
  EXPECT_EQ(a->State(), State::kIdle);  // nothing started yet

  // Subscribing before sending lets the test wait for the run's done frame before it reads the
  // fake program's log.
  auto sub = a->Subscribe();
  ASSERT_TRUE(b->SendMessage("hello").has_value());
  ASSERT_TRUE(ReadUntilKind(*sub.queue, "done").matched);
  auto log = ReadFakeLog(cwd_);
  ASSERT_EQ(log.starts.size(), 1u);
  const auto& args = log.starts[0].args;
  // The fake program logs its argument list, and the mode is found at index 8 of it.
  EXPECT_EQ(args[8], "plan");
  EXPECT_EQ(std::find(args.begin(), args.end(), "--model"), args.end());
  // The manager's data folder holds the dump.
  EXPECT_TRUE(std::filesystem::exists(DumpPath(data_, "s")));
}

// Builds its own manager with no SetBin, so the program is found by its bare name through PATH.
// PATH is prepended only for the block and restored after the manager is destroyed there.
TEST(ManagerBinTest, EmptyProgramMeansClaudeFromPath) {
  // A `claude` of our own first in PATH: the fake, under that name.
  testsupport::TempDir tmp;
  std::string bin = tmp.Mkdir("bin");
  std::filesystem::create_symlink(convtest::FakeClaude(), bin + "/claude");
  std::string cwd = tmp.Mkdir("work");
  const char* old_path = ::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
  {
    Manager mgr;
    mgr.SetDataDir(tmp.Mkdir("data"));
    auto conv = mgr.GetOrCreate(SendCfg("s", cwd));
    auto sub = conv->Subscribe();
    ASSERT_TRUE(conv->SendMessage("hello").has_value());
    EXPECT_TRUE(ReadUntilKind(*sub.queue, "done").matched);
  }
  ::setenv("PATH", saved.c_str(), 1);
  auto log = ReadFakeLog(cwd);
  ASSERT_EQ(log.starts.size(), 1u);
  // The logged argv0 shows that the prepended PATH entry was the one used.
  EXPECT_EQ(log.starts[0].argv0, bin + "/claude");
}

TEST_F(ManagerTest, OneBridgeForwardsEachFrameOnce) {
  // A session subscription needs no conversation to exist yet.
  auto session = mgr_.SubscribeSession("s");
  // Made before any conversation: no first frames.
  EXPECT_FALSE(session.queue->PopFor(std::chrono::milliseconds(0)).ready);
  mgr_.EnsureBridge("s");  // no conversation: nothing
  mgr_.GetOrCreate(Cfg("s"));
  // Calling EnsureBridge twice must still leave a single bridge, so each frame arrives once.
  mgr_.EnsureBridge("s");
  mgr_.EnsureBridge("s");
  auto conv = Send("s", "hello", 4);
  auto got = ReadUntilKind(*session.queue, "done");
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  EXPECT_EQ(Kinds(got.frames),
            "status:idle,status:running,raw,session,raw,raw,raw,raw,changed,raw,changed,raw,"
            "status:idle,done");
  // The turn index 4 passed to Send is stamped on the done frame.
  EXPECT_EQ(got.frames.back().turn_index, 4);
  // Nothing doubled behind it.
  EXPECT_FALSE(session.queue->PopFor(std::chrono::milliseconds(50)).ready);
}

TEST_F(ManagerTest, SessionSubscriberHearsTheCurrentState) {
  // Not bridged, so that only the subscription's own first frames arrive.
  auto conv = mgr_.GetOrCreate(Cfg("s"));
  // HANG keeps the fake child running, so the conversation is still running when the session is
  // subscribed.
  ASSERT_TRUE(conv->SendMessage("HANG").has_value());
  auto session = mgr_.SubscribeSession("s");
  EXPECT_EQ(Kinds(convtest::Drain(*session.queue)), "status:running,changed");
  // A conversation that was never sent to reports only its idle state, with no changed frame.
  auto idle = mgr_.GetOrCreate(Cfg("t"));
  auto other = mgr_.SubscribeSession("t");
  EXPECT_EQ(Kinds(convtest::Drain(*other.queue)), "status:idle");
}

TEST_F(ManagerTest, ReopenedConversationReachesTheSameSessionSubscriber) {
  auto session = mgr_.SubscribeSession("s");
  // EXIT makes the fake child end on its own, which closes the conversation without a done frame.
  auto first = Send("s", "EXIT", 1);
  auto got = ReadUntil(*session.queue, [](const Frame& f) { return f.state == State::kClosed; });
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  EXPECT_EQ(Kinds(got.frames), "status:idle,status:running,status:closed");

  for (int turn = 2; turn <= 6; ++turn) {
    SCOPED_TRACE(turn);
    // The child ends on every other turn; the next message reopens the
    // conversation while the bridge may still be forwarding the old run.
    auto conv = Send("s", turn % 2 == 0 ? "hello" : "EXIT", turn);
    EXPECT_EQ(conv, first);  // the same conversation, reopened
    if (turn % 2 == 0) {
      got = ReadUntilKind(*session.queue, "done");
      ASSERT_TRUE(got.matched) << Kinds(got.frames);
      EXPECT_EQ(got.frames.back().turn_index, turn);
      // The echo line is the raw frame just before the closing status:idle and done frames.
      EXPECT_TRUE(RawHas(got.frames[got.frames.size() - 3], "echo: hello"));
      // End this child too, through a direct subscription: the session's
      // copy may still be on its way when the next message goes out.
      auto direct = conv->Subscribe();
      conv->Close();
      ASSERT_TRUE(convtest::ReadToEnd(*direct.queue).ended);
    }
    got = ReadUntil(*session.queue, [](const Frame& f) { return f.state == State::kClosed; });
    ASSERT_TRUE(got.matched) << Kinds(got.frames);
  }
  // One start for turn 1 and one for each of turns 2 to 6: every message after a close spawns a
  // new child.
  EXPECT_EQ(ReadFakeLog(cwd_).starts.size(), 6u);
}

TEST_F(ManagerTest, RemoveKeepsSessionSubscribersForTheNextConversation) {
  auto session = mgr_.SubscribeSession("s");
  // Waits until the run has reached its session frame before taking the child's pid.
  auto old = Send("s", "HANG");
  ASSERT_TRUE(ReadUntilKind(*session.queue, "session").matched);
  int pid = ChildPid(*old);
  // Removing closes the conversation and reaps its child, but the session subscription outlives
  // it.
  mgr_.Remove("s");
  mgr_.Remove("s");  // nothing left to remove
  EXPECT_EQ(mgr_.Get("s"), nullptr);
  auto got = ReadUntil(*session.queue, [](const Frame& f) { return f.state == State::kClosed; });
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  EXPECT_TRUE(convtest::Reaped(pid));
  EXPECT_FALSE(session.queue->PopFor(std::chrono::milliseconds(0)).ready);  // still open

  // A Send after Remove builds a different Conversation object, and the same session subscriber
  // hears it from its idle state onward.
  auto fresh = Send("s", "hello", 2);
  EXPECT_NE(fresh, old);
  got = ReadUntilKind(*session.queue, "done");
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  EXPECT_EQ(got.frames.front().state, State::kIdle);
  EXPECT_EQ(got.frames.back().turn_index, 2);
}

TEST_F(ManagerTest, ActiveCountCountsRunningOnly) {
  // One conversation per state: running (HANG), idle after a finished turn, closed (EXIT), never
  // started, and error from a program that cannot be started.
  auto running = Send("running", "HANG");
  auto finished = Send("finished", "hello");
  auto exited = Send("exited", "EXIT");
  mgr_.GetOrCreate(Cfg("idle"));
  Config bad = Cfg("error");
  bad.bin = tmp_.str() + "/no-such-claude";
  auto failed = mgr_.GetOrCreate(bad);
  EXPECT_FALSE(failed->SendMessage("hello").has_value());

  // Waits until each conversation reaches its expected state, so the count below does not race the
  // children.
  for (const auto& [conv, want] :
       {std::pair{finished, State::kIdle}, std::pair{exited, State::kClosed}}) {
    // Copied to a plain local because a structured binding cannot be captured by a lambda before
    // C++20.
    State state = want;
    auto sub = conv->Subscribe();
    ASSERT_TRUE(ReadUntil(*sub.queue, [&](const Frame& f) { return f.state == state; }).matched)
        << StateName(state);
  }
  EXPECT_EQ(running->State(), State::kRunning);
  EXPECT_EQ(failed->State(), State::kError);
  // Only the HANG conversation counts; removing it brings the count to zero.
  EXPECT_EQ(mgr_.ActiveCount(), 1);
  mgr_.Remove("running");
  EXPECT_EQ(mgr_.ActiveCount(), 0);
}

TEST_F(ManagerTest, ShutdownClosesEverything) {
  // SPAWN_GRANDCHILD makes the fake child start a process of its own and report its pid in a
  // grandchild_ready raw line.
  auto session = mgr_.SubscribeSession("a");
  auto a = Send("a", "SPAWN_GRANDCHILD");
  auto b = Send("b", "HANG");
  auto got = ReadUntil(*session.queue, [](const Frame& f) { return RawHas(f, "grandchild_ready"); });
  ASSERT_TRUE(got.matched);
  int grandchild = convtest::PidFromRaw(got.frames, "grandchild_ready");
  // Subscribed before Shutdown so that the end of b's stream can be observed.
  auto b_sub = b->Subscribe();
  int pid_b = ChildPid(*b);

  // Shutdown must remove both conversations, end b's subscribers, reap b's child and kill a's
  // grandchild. The session subscriber must still receive a's closed state.
  mgr_.Shutdown();
  EXPECT_EQ(mgr_.Get("a"), nullptr);
  EXPECT_EQ(mgr_.Get("b"), nullptr);
  EXPECT_EQ(mgr_.ActiveCount(), 0);
  EXPECT_TRUE(convtest::ReadToEnd(*b_sub.queue).ended);
  EXPECT_TRUE(convtest::Reaped(pid_b));
  EXPECT_TRUE(convtest::WaitDead(grandchild));
  got = ReadUntil(*session.queue, [](const Frame& f) { return f.state == State::kClosed; });
  EXPECT_TRUE(got.matched) << Kinds(got.frames);
  EXPECT_EQ(a->State(), State::kClosed);
}

TEST_F(ManagerTest, CancelEndsOnlyThatSessionSubscriber) {
  // Two subscribers on one session: cancelling one ends only its own queue, and a second cancel
  // does nothing more.
  auto one = mgr_.SubscribeSession("s");
  auto two = mgr_.SubscribeSession("s");
  one.cancel();
  one.cancel();  // idempotent
  EXPECT_TRUE(convtest::ReadToEnd(*one.queue).ended);
  Send("s", "hello");
  EXPECT_TRUE(ReadUntilKind(*two.queue, "done").matched);
  two.cancel();
  EXPECT_TRUE(convtest::ReadToEnd(*two.queue).ended);
}

TEST(ManagerLifetimeTest, DestructorEndsConversationsBridgesAndSubscribers) {
  testsupport::TempDir tmp;
  std::string cwd = tmp.Mkdir("work");
  // Declared outside the block so the subscription outlives the manager. Its queue must end with a
  // closed status when the manager is destroyed.
  Subscription session;
  int pid = 0;
  {
    Manager mgr;
    mgr.SetBin(convtest::FakeClaude());
    mgr.SetDataDir(tmp.Mkdir("data"));
    session = mgr.SubscribeSession("s");
    auto conv = mgr.GetOrCreate(SendCfg("s", cwd));
    mgr.EnsureBridge("s");
    ASSERT_TRUE(conv->SendMessage("HANG").has_value());
    ASSERT_TRUE(ReadUntilKind(*session.queue, "session").matched);
    pid = ChildPid(*conv);
  }
  EXPECT_TRUE(convtest::Reaped(pid));
  auto rest = convtest::ReadToEnd(*session.queue);
  EXPECT_TRUE(rest.ended);
  EXPECT_EQ(Kinds({rest.frames.back()}), "status:closed");
  session.cancel();  // after the manager: harmless
}

}  // namespace
}  // namespace conversation
