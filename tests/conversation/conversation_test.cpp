// One conversation against the fake `claude` program.
#include <algorithm>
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
using convtest::ReadToEnd;
using convtest::ReadUntil;
using convtest::ReadUntilKind;

// The arguments every start of the fake is expected to begin with. The value of
// `--permission-mode` is not here: each case appends it, then `--resume` with the session ID, and
// `--model` only when a model is named.
const std::vector<std::string> kArgsHead = {
    "-p", "--input-format", "stream-json", "--output-format", "stream-json",
    "--include-partial-messages", "--verbose", "--permission-mode"};

class ConversationTest : public ::testing::Test {
 protected:
  // An empty model adds no `--model` argument to the child's command line, as the first case of
  // OneChildServesEveryMessage shows.
  Config Cfg(std::string model = "") const {
    return Config{.session_id = "sess-1",
                  .cwd = cwd_,
                  .mode = "acceptEdits",
                  .model = std::move(model),
                  .bin = convtest::FakeClaude(),
                  .data_dir = data_};
  }
  // Per the DumpTest cases this resolves to data_/conversations/sess-1/output.jsonl, the file that
  // every child of the conversation appends to.
  std::string DumpFile() const { return DumpPath(data_, "sess-1"); }
  // The frames of one message up to its "done".
  static std::vector<Frame> Turn(Conversation& c, FrameQueue& q, std::string_view text) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void; on failure the caller still gets the frames read so far.
    auto st = c.SendMessage(text);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    auto got = ReadUntilKind(q, "done");
    EXPECT_TRUE(got.matched) << Kinds(got.frames);
    return got.frames;
  }

  // Must stay declared before cwd_ and data_: members are initialised in declaration order, and
  // both call Mkdir on it.
  testsupport::TempDir tmp_;
  std::string cwd_ = tmp_.Mkdir("work");
  std::string data_ = tmp_.Mkdir("data");
};

// The child is started lazily by the first message and then kept: the second message must go to
// the same process and the same stdin.
TEST_F(ConversationTest, OneChildServesEveryMessage) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {"default model", "", {"acceptEdits", "--resume", "sess-1"}},
      {"named model", "claude-test-9", {"acceptEdits", "--resume", "sess-1", "--model", "claude-test-9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own working folder because the fake appends its log there, so a shared
    // folder would make the second case see two starts.
    testsupport::TempDir tmp;
    Config cfg = Cfg(c.model);
    cfg.cwd = tmp.str();
    auto conv = Conversation::New(cfg);
    EXPECT_EQ(conv->State(), State::kIdle);
    // Nothing is started by New or Subscribe; the pid stays 0 until SendMessage.
    EXPECT_EQ(ChildPid(*conv), 0);  // nothing runs before the first message
    auto sub = conv->Subscribe();

    Turn(*conv, *sub.queue, "first");
    int pid = ChildPid(*conv);
    EXPECT_GT(pid, 0);
    Turn(*conv, *sub.queue, "second");
    EXPECT_EQ(ChildPid(*conv), pid);
    EXPECT_EQ(conv->State(), State::kIdle);

    auto log = ReadFakeLog(tmp.str());
    ASSERT_EQ(log.starts.size(), 1u);
    std::vector<std::string> want = kArgsHead;
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(log.starts[0].args, want);
    EXPECT_EQ(log.starts[0].cwd, tmp.str());
    EXPECT_EQ(log.starts[0].pid, pid);
    // One stdin line per message: the second message was written to the running child, not given
    // to a new one.
    EXPECT_EQ(log.stdin_lines.size(), 2u);

    // Destroying the conversation kills and reaps the child, so waitpid afterwards reports no such
    // child (ECHILD).
    conv.reset();  // kills and reaps the child
    EXPECT_TRUE(convtest::Reaped(pid));
    // Destruction also ends every subscriber's queue, which ReadToEnd sees as `ended`.
    EXPECT_TRUE(ReadToEnd(*sub.queue).ended);
  }
}

TEST_F(ConversationTest, MessageIsOneLineOnInputAndEverythingIsDumped) {
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  // The dump stores whole seconds, so the timestamps taken before and after bracket every record.
  auto before = static_cast<int64_t>(std::time(nullptr));
  auto frames = Turn(*conv, *sub.queue, "line one\nline \"two\" <b>\t&");
  conv->Close();
  auto rest = ReadToEnd(*sub.queue);
  ASSERT_TRUE(rest.ended);
  frames.insert(frames.end(), rest.frames.begin(), rest.frames.end());
  auto after = static_cast<int64_t>(std::time(nullptr));

  const std::string want_json =
      R"({"type":"user","message":{"role":"user","content":[{"type":"text","text":"line one\nline \"two\" \u003cb\u003e\t\u0026"}]}})";
  auto log = ReadFakeLog(cwd_);
  ASSERT_EQ(log.stdin_lines.size(), 1u);
  // stdin_lines keep their LF, so the expected line is the JSON plus exactly one newline.
  EXPECT_EQ(log.stdin_lines[0], want_json + "\n");

  auto recs = convtest::ReadDump(DumpFile());
  ASSERT_FALSE(recs.empty());
  // The input is recorded before any output of the child, so it is the first record.
  EXPECT_EQ(recs[0].dir, "in");
  EXPECT_EQ(recs[0].line, want_json);
  EXPECT_EQ(convtest::DumpLines(recs, "in").size(), 1u);
  for (const auto& r : recs) {
    EXPECT_GE(r.ts, before);
    EXPECT_LE(r.ts, after);
  }

  // Every output line is dumped and sent, in the same order.
  std::vector<std::string> raws;
  for (const Frame& f : frames) {
    if (f.kind == "raw") raws.push_back(*f.raw);
  }
  // Dump "out" lines and raw frames must match one for one and in order, so no line is sent
  // without being dumped or dumped without being sent.
  EXPECT_EQ(convtest::DumpLines(recs, "out"), raws);
  // Seven lines for a plain turn: init, three partials, assistant, the user tool result, and the
  // result.
  ASSERT_EQ(raws.size(), 7u);
  EXPECT_NE(raws[0].find(R"("type":"system","subtype":"init")"), std::string::npos);
  EXPECT_NE(raws[6].find(R"("type":"result")"), std::string::npos);

  // Standard error goes to the dump only.
  EXPECT_EQ(convtest::DumpLines(recs, "err"),
            (std::vector<std::string>{"fake claude: started in mode acceptEdits",
                                      "fake claude: message 1 received"}));
  // The fake's stderr lines appear as "err" records but never inside a raw frame.
  for (const Frame& f : frames) {
    EXPECT_FALSE(RawHas(f, "fake claude:")) << *f.raw;
  }
}

TEST_F(ConversationTest, FramesOfATurnInOrderWithTheTurnIndex) {
  auto conv = Conversation::New(Cfg());
  // Set before Subscribe, yet frame 0 carries 0: the status a subscriber gets on joining is not
  // stamped with the turn index.
  conv->SetTurnIndex(7);
  auto sub = conv->Subscribe();
  auto frames = Turn(*conv, *sub.queue, "hello");

  // Only some raw lines add a frame: init adds "session", assistant and user add "changed", result
  // adds "status:idle" and "done"; stream_event partials add nothing.
  EXPECT_EQ(Kinds(frames),
            "status:idle,status:running,"
            "raw,session,"               // system/init
            "raw,raw,raw,"               // stream_event partials
            "raw,changed,"               // assistant
            "raw,changed,"               // user tool result
            "raw,status:idle,done");     // result
  EXPECT_EQ(frames[0].turn_index, 0);    // the subscriber's first status
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].turn_index, 7) << i << " " << frames[i].kind;
  }
  EXPECT_EQ(frames[3].session_id, "sess-1");
  // The result raw is third from last, followed by the idle status and "done".
  const Frame& result = frames[frames.size() - 3];
  ASSERT_TRUE(RawHas(result, R"("type":"result")"));
  // The raw line is embedded as a JSON value, not quoted as a string, and turnIndex comes last.
  EXPECT_EQ(EncodeFrame(result).value(),
            R"({"frameKind":"raw","raw":)" + *result.raw + R"(,"turnIndex":7})");
  EXPECT_EQ(EncodeFrame(frames.back()).value(), R"({"frameKind":"done","turnIndex":7})");
  EXPECT_EQ(conv->State(), State::kIdle);

  // A later turn index applies to later frames.
  conv->SetTurnIndex(8);
  auto next = Turn(*conv, *sub.queue, "again");
  EXPECT_EQ(next.front().kind, "status");
  EXPECT_EQ(next.front().turn_index, 8);
  EXPECT_EQ(next.back().turn_index, 8);
}

TEST_F(ConversationTest, LinesThatAreNotProtocolGiveOnlyRaw) {
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  // The initial idle status is consumed first, so every Turn below starts with "running".
  ASSERT_EQ(Kinds(ReadUntilKind(*sub.queue, "status").frames), "status:idle");
  // Each line is echoed by the fake after its "RAW " prefix: text that is not JSON, an init with
  // an empty session_id, an array, and an object followed by trailing text. None of them may add a
  // frame beyond the raw one.
  for (std::string line : {"not json at all", R"({"type":"system","subtype":"init","session_id":""})",
                           R"(["result"])", R"({"type":"result"} trailing)"}) {
    SCOPED_TRACE(line);
    auto frames = Turn(*conv, *sub.queue, "RAW " + line);
    // status running, raw + session (init), then the line as raw alone, then
    // the answer's first partial.
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(Kinds({frames[0], frames[1], frames[2], frames[3], frames[4]}),
              "status:running,raw,session,raw,raw");
    // The line reaches subscribers byte for byte, not re-encoded.
    EXPECT_EQ(*frames[3].raw, line);
  }
}

// status idle + running, init raw + session, the flood, 7 lines of the
// answer with 2 changed, then status idle and done.
constexpr std::size_t FramesOfFlood(std::size_t flood) { return 2 + 2 + flood + 6 + 2 + 2; }

// A flood that fits in a queue reaches a reader in full, whatever the
// scheduling.
TEST_F(ConversationTest, ReaderGetsEveryFrameOfAFloodThatFits) {
  // With 500 partials the turn gives 2+2+500+6+2+2 = 514 frames; the static_assert keeps that
  // below the queue capacity.
  constexpr int kFlood = 500;
  static_assert(FramesOfFlood(kFlood) < kFrameQueueCapacity);
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  ASSERT_TRUE(conv->SendMessage("FLOOD " + std::to_string(kFlood)).has_value());
  auto got = ReadUntilKind(*sub.queue, "done");
  ASSERT_TRUE(got.matched) << got.frames.size();
  int partials = 0;
  // Only the flood's partials match this text: the count must be exactly kFlood, so the answer's
  // own partials must not.
  for (const Frame& f : got.frames) partials += RawHas(f, "\"text\":\"x") ? 1 : 0;
  EXPECT_EQ(partials, kFlood);
  EXPECT_EQ(got.frames.size(), FramesOfFlood(kFlood));
  // A reader that keeps up misses nothing, whether the producer or the reader runs ahead.
  EXPECT_EQ(Dropped(*sub.queue), 0u);
}

// Nobody reads this queue: it keeps the first frames and counts the rest.
TEST_F(ConversationTest, SlowSubscriberMissesFramesAfter1024) {
  constexpr int kFlood = 2000;
  // 2000 partials give 2014 frames; everything past the capacity is counted as missed, not queued.
  constexpr std::size_t kMissed = FramesOfFlood(kFlood) - kFrameQueueCapacity;
  auto conv = Conversation::New(Cfg());
  auto slow = conv->Subscribe();
  ASSERT_TRUE(conv->SendMessage("FLOOD " + std::to_string(kFlood)).has_value());
  // "done" is the last frame offered; once it is missed too, all were.
  const auto deadline = std::chrono::steady_clock::now() + convtest::kWait;
  // Polls because nothing is read from this queue: "done" is offered last, so once Dropped reaches
  // kMissed the producer is finished.
  while (Dropped(*slow.queue) < kMissed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto kept = convtest::Drain(*slow.queue);
  // A full queue keeps its oldest frames and refuses new ones; it does not evict earlier frames.
  ASSERT_EQ(kept.size(), kFrameQueueCapacity) << Kinds({kept.back()});
  EXPECT_EQ(Dropped(*slow.queue), kMissed);
  EXPECT_EQ(Kinds({kept.begin(), kept.begin() + 2}), "status:idle,status:running");
  int partials = 0;
  for (const Frame& f : kept) partials += RawHas(f, "\"text\":\"x") ? 1 : 0;
  // The first four kept frames are the two statuses, the init raw and its session frame; every
  // other slot holds a flood partial, and so does the last one.
  EXPECT_EQ(partials, static_cast<int>(kFrameQueueCapacity) - 4);
  EXPECT_TRUE(RawHas(kept.back(), "\"text\":\"x"));
}

TEST_F(ConversationTest, InterruptSignalsTheWholeGroup) {
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  // The fake starts a grandchild in its process group, and the grandchild reports
  // "grandchild_ready" with its pid.
  ASSERT_TRUE(conv->SendMessage("SPAWN_GRANDCHILD").has_value());
  bool ready = false, done = false;
  // The grandchild's report and "done" may arrive in either order, so both are latched before
  // stopping.
  auto got = ReadUntil(*sub.queue, [&](const Frame& f) {
    ready = ready || RawHas(f, "grandchild_ready");
    done = done || f.kind == "done";
    return ready && done;
  });
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  int grandchild = convtest::PidFromRaw(got.frames, "grandchild_ready");
  ASSERT_GT(grandchild, 0);

  // Both the child and the grandchild must report the interrupt, so the signal went to the group
  // and not only to the child.
  ASSERT_TRUE(conv->Interrupt().has_value());
  bool child_hit = false, grandchild_hit = false;
  got = ReadUntil(*sub.queue, [&](const Frame& f) {
    child_hit = child_hit || RawHas(f, R"("subtype":"interrupted")");
    grandchild_hit = grandchild_hit || RawHas(f, "grandchild_interrupted");
    return child_hit && grandchild_hit;
  });
  EXPECT_TRUE(got.matched) << "child " << child_hit << " grandchild " << grandchild_hit;
  EXPECT_EQ(conv->State(), State::kIdle);  // an interrupt is not an end

  conv->Close();
  EXPECT_TRUE(ReadToEnd(*sub.queue).ended);
  // The grandchild is not our child and cannot be waited for: WaitDead polls until it is gone or
  // only a zombie of its new parent.
  EXPECT_TRUE(convtest::WaitDead(grandchild));
}

TEST_F(ConversationTest, CloseKillsTheWholeGroupAndReaps) {
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  ASSERT_TRUE(conv->SendMessage("SPAWN_GRANDCHILD").has_value());
  auto got = ReadUntil(*sub.queue, [](const Frame& f) { return RawHas(f, "grandchild_ready"); });
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  int grandchild = convtest::PidFromRaw(got.frames, "grandchild_ready");
  int pid = ChildPid(*conv);
  ASSERT_GT(pid, 0);
  ASSERT_GT(grandchild, 0);

  // Close must end the grandchild too: while it lives it holds the write end of the output pipe.
  conv->Close();
  // The grandchild holds the output pipe too: the output only ends once the
  // whole group is dead.
  auto rest = ReadToEnd(*sub.queue);
  ASSERT_TRUE(rest.ended);
  ASSERT_FALSE(rest.frames.empty());
  // The last frame is "status:closed", with turn index 0 like the status a subscriber gets on
  // joining.
  EXPECT_EQ(Kinds({rest.frames.back()}), "status:closed");
  EXPECT_EQ(rest.frames.back().turn_index, 0);
  EXPECT_EQ(conv->State(), State::kClosed);
  EXPECT_EQ(ChildPid(*conv), 0);
  EXPECT_TRUE(convtest::Reaped(pid));
  EXPECT_TRUE(convtest::WaitDead(grandchild));

  // Afterwards nothing is signalled any more.
  EXPECT_TRUE(conv->Interrupt().has_value());
  conv->Close();
  // A subscriber arriving after the end gets only "status:closed", then the end of its queue.
  auto late = conv->Subscribe();
  EXPECT_EQ(Kinds(ReadToEnd(*late.queue).frames), "status:closed");
}

TEST_F(ConversationTest, ChildThatExitsClosesTheConversation) {
  // A clean exit, an exit with status 3, and a crash that leaves an unterminated line.
  for (const char* text : {"EXIT", "EXIT 3", "CRASH"}) {
    SCOPED_TRACE(text);
    testsupport::TempDir tmp;
    Config cfg = Cfg();
    cfg.cwd = tmp.str();
    auto conv = Conversation::New(cfg);
    auto a = conv->Subscribe();
    auto b = conv->Subscribe();
    ASSERT_TRUE(conv->SendMessage(text).has_value());
    // Every subscriber gets the same three statuses: the end of the child closes the conversation
    // for all of them.
    for (auto* q : {a.queue.get(), b.queue.get()}) {
      auto got = ReadToEnd(*q);
      EXPECT_TRUE(got.ended);
      // CRASH leaves half a line without LF: never delivered.
      EXPECT_EQ(Kinds(got.frames), "status:idle,status:running,status:closed");
    }
    EXPECT_EQ(conv->State(), State::kClosed);
    auto log = ReadFakeLog(tmp.str());
    ASSERT_EQ(log.starts.size(), 1u);
    // The exited child has been reaped by the conversation itself.
    EXPECT_TRUE(convtest::Reaped(log.starts[0].pid));
    EXPECT_TRUE(conv->Interrupt().has_value());
    // Cancelling a subscription whose queue has already ended must not fail.
    a.cancel();  // after the end: nothing happens
    auto late = conv->Subscribe();
    auto got = ReadToEnd(*late.queue);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(Kinds(got.frames), "status:closed");
  }
}

TEST_F(ConversationTest, MessageAfterTheEndStartsANewChildOnTheSameDump) {
  auto conv = Conversation::New(Cfg());
  auto first = conv->Subscribe();
  // The first child exits and closes the conversation; the next message must start a new child
  // instead of failing.
  ASSERT_TRUE(conv->SendMessage("EXIT").has_value());
  ASSERT_TRUE(ReadToEnd(*first.queue).ended);

  // The child hangs in its turn, so the conversation is still running when
  // the subscriber arrives.
  ASSERT_TRUE(conv->SendMessage("HANG").has_value());
  // The state is already "running" when SendMessage returns.
  EXPECT_EQ(conv->State(), State::kRunning);
  auto second = conv->Subscribe();
  auto got = ReadUntil(*second.queue, [](const Frame& f) { return RawHas(f, "thinking about it"); });
  ASSERT_TRUE(got.matched) << Kinds(got.frames);
  // A subscriber of a running conversation hears "running" and "changed" first.
  EXPECT_EQ(Kinds({got.frames[0], got.frames[1]}), "status:running,changed");

  auto log = ReadFakeLog(cwd_);
  ASSERT_EQ(log.starts.size(), 2u);
  EXPECT_NE(log.starts[0].pid, log.starts[1].pid);
  EXPECT_EQ(ChildPid(*conv), log.starts[1].pid);
  // The first child was reaped when it exited, before the second one started.
  EXPECT_TRUE(convtest::Reaped(log.starts[0].pid));

  conv->Close();
  ASSERT_TRUE(ReadToEnd(*second.queue).ended);
  auto recs = convtest::ReadDump(DumpFile());
  // Both children append to the one dump file, so it holds both inputs in order.
  auto in = convtest::DumpLines(recs, "in");
  ASSERT_EQ(in.size(), 2u);
  EXPECT_NE(in[0].find("EXIT"), std::string::npos);
  EXPECT_NE(in[1].find("HANG"), std::string::npos);
  EXPECT_EQ(convtest::DumpLines(recs, "err").front(), "fake claude: started in mode acceptEdits");
  // Two "started in mode" records, one from each child's stderr.
  EXPECT_EQ(std::count_if(recs.begin(), recs.end(),
                          [](const auto& r) { return r.line.find("started in mode") != std::string::npos; }),
            2);
}

TEST_F(ConversationTest, StartFailureLeavesStateError) {
  struct Case {
    const char* name;
    std::string bin;
    std::string cwd;
    std::string message_part;
  };
  const Case cases[] = {
      {"missing program", tmp_.str() + "/no-such-claude", cwd_, "no-such-claude"},
      {"missing working folder", convtest::FakeClaude(), tmp_.str() + "/gone", "chdir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg = Cfg();
    cfg.bin = c.bin;
    cfg.cwd = c.cwd;
    // Each case gets its own session ID, so the dump path checked below belongs to that case
    // alone.
    cfg.session_id = std::string("fail-") + (c.cwd == cwd_ ? "bin" : "cwd");
    auto conv = Conversation::New(cfg);
    auto sub = conv->Subscribe();
    // A failed start leaves no child, so the next message tries to start one again and fails in
    // the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {  // the next message tries again
      auto st = conv->SendMessage("hello");
      ASSERT_FALSE(st.has_value());
      EXPECT_NE(st.error().message().find(c.message_part), std::string::npos)
          << st.error().message();
      EXPECT_EQ(conv->State(), State::kError);
      EXPECT_EQ(ChildPid(*conv), 0);
    }
    // Failed starts queue no frames: only the idle status given on Subscribe.
    EXPECT_EQ(Kinds(convtest::Drain(*sub.queue)), "status:idle");
    // A failed start leaves no dump file.
    EXPECT_FALSE(std::filesystem::exists(DumpPath(data_, cfg.session_id)));
    // Closing a conversation without a child ends its subscribers at once.
    conv->Close();
    EXPECT_EQ(Kinds(ReadToEnd(*sub.queue).frames), "status:closed");
    EXPECT_EQ(conv->State(), State::kClosed);
  }
}

TEST_F(ConversationTest, CancelledSubscriberGetsNothingMore) {
  auto conv = Conversation::New(Cfg());
  auto gone = conv->Subscribe();
  auto stays = conv->Subscribe();
  // Cancelling twice must be harmless.
  gone.cancel();
  gone.cancel();  // idempotent
  Turn(*conv, *stays.queue, "hello");
  auto got = ReadToEnd(*gone.queue);
  EXPECT_TRUE(got.ended);
  // The cancelled queue keeps the idle status queued before the cancel, then ends; no frame of the
  // later turn reaches it.
  EXPECT_EQ(Kinds(got.frames), "status:idle");
}

TEST_F(ConversationTest, DestroyingTheConversationEndsTheChild) {
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  ASSERT_TRUE(conv->SendMessage("HANG").has_value());
  // The session frame shows the child is running its turn, which HANG keeps open.
  ASSERT_TRUE(ReadUntilKind(*sub.queue, "session").matched);
  int pid = ChildPid(*conv);
  ASSERT_GT(pid, 0);
  conv.reset();
  EXPECT_TRUE(convtest::Reaped(pid));
  auto rest = ReadToEnd(*sub.queue);
  EXPECT_TRUE(rest.ended);
  // The last frame even on destruction is "status:closed".
  EXPECT_EQ(Kinds({rest.frames.back()}), "status:closed");
}

TEST_F(ConversationTest, TranscriptGrowsThroughTheProgram) {
  // The environment variable is read by the fake when it starts, which happens at the first
  // message.
  std::string transcript = tmp_.str() + "/sess-1.jsonl";
  ::setenv("FAKE_CLAUDE_TRANSCRIPT", transcript.c_str(), 1);
  auto conv = Conversation::New(Cfg());
  auto sub = conv->Subscribe();
  Turn(*conv, *sub.queue, "remember this");
  // The child is killed and reaped before the variable is removed and the transcript read.
  conv.reset();
  ::unsetenv("FAKE_CLAUDE_TRANSCRIPT");
  auto lines = convtest::Lines(transcript);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("remember this"), std::string::npos);
  // The session's working folder is what the next send resolves.
  auto cwd = ResolveSessionCWD(transcript);
  ASSERT_TRUE(cwd.has_value());
  EXPECT_EQ(*cwd, cwd_);
}

}  // namespace
}  // namespace conversation
