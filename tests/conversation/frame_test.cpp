// Frames, their JSON, the frame queue, and which output lines give which
// frames.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "conversation/conversation.h"
#include "conversation/events.h"
#include "conversation/internal.h"

namespace conversation {
namespace {

Frame MakeFrame(std::string kind, std::optional<State> state = std::nullopt,
                std::string sid = "", std::string msg = "", std::string raw = "",
                std::int64_t turn = 0) {
  Frame f;
  f.kind = std::move(kind);
  f.state = state;
  f.session_id = std::move(sid);
  f.message = std::move(msg);
  // An empty raw leaves the pointer null; EmptyRawIsLeftOut sets an empty string on purpose to
  // test that separate case.
  if (!raw.empty()) f.raw = std::make_shared<const std::string>(std::move(raw));
  f.turn_index = turn;
  return f;
}

// ---------------------------------------------------------------------------
// Frame JSON

TEST(EncodeFrameTest, WritesOnlyFilledKeysInFixedOrder) {
  struct Case {
    const char* name;
    Frame frame;
    std::string want;
  };
  std::vector<Case> cases = {
      {"kind only", MakeFrame("changed"), R"({"frameKind":"changed"})"},
      {"status with turn", MakeFrame("status", State::kIdle, "", "", "", 3),
       R"({"frameKind":"status","state":"idle","turnIndex":3})"},
      {"session", MakeFrame("session", std::nullopt, "abc-1", "", "", 2),
       R"({"frameKind":"session","sessionId":"abc-1","turnIndex":2})"},
      {"every key", MakeFrame("raw", State::kRunning, "s", "m<", R"({"a":[1,2]})", -4),
       R"({"frameKind":"raw","state":"running","sessionId":"s","message":"m\u003c","raw":{"a":[1,2]},"turnIndex":-4})"},
      {"raw embedded as it is", MakeFrame("raw", std::nullopt, "", "", R"({ "x" : "<b>" })", 1),
       R"({"frameKind":"raw","raw":{ "x" : "<b>" },"turnIndex":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = EncodeFrame(c.frame);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
}

// The state names are part of the wire format (status frames and the state
// replies of the HTTP API).
TEST(EncodeFrameTest, EachStateHasItsWireName) {
  const struct {
    State state;
    std::string want;
  } cases[] = {
      {State::kIdle, R"({"frameKind":"status","state":"idle"})"},
      {State::kRunning, R"({"frameKind":"status","state":"running"})"},
      {State::kError, R"({"frameKind":"status","state":"error"})"},
      {State::kClosed, R"({"frameKind":"status","state":"closed"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeFrame(MakeFrame("status", c.state)), c.want);
}

TEST(EncodeFrameTest, EmptyRawIsLeftOut) {
  Frame f = MakeFrame("raw");
  f.raw = std::make_shared<const std::string>("");
  EXPECT_EQ(EncodeFrame(f).value(), R"({"frameKind":"raw"})");
}

TEST(EncodeFrameTest, RawThatIsNotJSONCannotBeEncoded) {
  // Raw must be exactly one complete JSON value in valid UTF-8; trailing text, truncation, a bad
  // literal or an invalid byte makes EncodeFrame fail rather than emit broken JSON.
  for (std::string raw : {"not json", R"({"a":1} trailing)", R"({"a":)", R"({"a":tru})",
                          "{\"a\":\"\xff\"}"}) {
    SCOPED_TRACE(raw);
    EXPECT_FALSE(EncodeFrame(MakeFrame("raw", std::nullopt, "", "", raw)).has_value());
  }
}

// ---------------------------------------------------------------------------
// FrameQueue

TEST(FrameQueueTest, KeepsOrderAndMissesFramesWhenFull) {
  // With capacity 3, pushes 1 to 3 succeed and 4 and 5 return false and are counted; the queue
  // keeps the oldest frames.
  FrameQueue q(3);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(q.TryPush(MakeFrame("raw", std::nullopt, "", "", "", i)), i <= 3) << i;
  }
  EXPECT_EQ(Dropped(q), 2u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(q.Pop()->turn_index, i);
  // Room again after popping.
  EXPECT_TRUE(q.TryPush(MakeFrame("done")));
  EXPECT_EQ(q.Pop()->kind, "done");
}

TEST(FrameQueueTest, CloseDeliversQueuedFramesThenEnds) {
  FrameQueue q;
  ASSERT_TRUE(q.TryPush(MakeFrame("status", State::kClosed)));
  // Close is idempotent and refuses new pushes, but frames already queued are still delivered
  // before the end.
  q.Close();
  q.Close();  // idempotent
  EXPECT_FALSE(q.TryPush(MakeFrame("raw")));
  EXPECT_EQ(q.Pop()->state, State::kClosed);
  EXPECT_FALSE(q.Pop().has_value());
  auto w = q.PopFor(std::chrono::milliseconds(0));
  // PopFor tells an ended queue (ready with no frame) apart from a timeout (not ready), which the
  // next test shows.
  EXPECT_TRUE(w.ready);
  EXPECT_FALSE(w.frame.has_value());
}

TEST(FrameQueueTest, PopForTimesOutOnAnEmptyOpenQueue) {
  FrameQueue q;
  auto w = q.PopFor(std::chrono::milliseconds(1));
  EXPECT_FALSE(w.ready);
  EXPECT_FALSE(w.frame.has_value());
}

TEST(FrameQueueTest, PopWaitsForAProducer) {
  FrameQueue q;
  // Pop blocks on the empty queue until the producer thread pushes.
  std::thread producer([&] { q.TryPush(MakeFrame("done", std::nullopt, "", "", "", 9)); });
  auto f = q.Pop();
  producer.join();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->turn_index, 9);
}

TEST(FrameQueueTest, NotifyWhenAnEmptyQueueGetsAFrameAndOnClose) {
  FrameQueue q;
  ASSERT_TRUE(q.TryPush(MakeFrame("status", State::kIdle)));
  std::atomic<int> calls{0};
  // SetNotify calls at once when a frame is already waiting. Later the callback runs only when an
  // empty queue gets a frame, or on Close.
  q.SetNotify([&] { ++calls; });
  EXPECT_EQ(calls.load(), 1);  // a frame was already waiting
  // The consumer has not taken the waiting frame yet: it takes these with it.
  q.TryPush(MakeFrame("raw"));
  q.TryPush(MakeFrame("done"));
  EXPECT_EQ(calls.load(), 1);
  while (q.PopFor(std::chrono::milliseconds(0)).frame) {
  }
  q.TryPush(MakeFrame("raw"));
  EXPECT_EQ(calls.load(), 2);
  q.Close();
  EXPECT_EQ(calls.load(), 3);
  // With the callback removed, the second Close (a no-op anyway) calls nothing.
  q.SetNotify(nullptr);
  q.Close();
  EXPECT_EQ(calls.load(), 3);
}

TEST(FrameQueueTest, NoNotifyForAMissedFrame) {
  FrameQueue q(1);
  std::atomic<int> calls{0};
  q.SetNotify([&] { ++calls; });
  EXPECT_EQ(calls.load(), 0);
  q.TryPush(MakeFrame("raw"));
  // A push refused because the queue is full triggers no notification.
  q.TryPush(MakeFrame("raw"));  // full
  EXPECT_EQ(calls.load(), 1);
}

// ---------------------------------------------------------------------------
// Output lines to frames

TEST(ParseStreamLineTest, FrameForEachKindOfLine) {
  struct Case {
    const char* line;
    const char* kind;  // "" for no frame
    const char* session_id;
  };
  // "result" gives "done" whatever the other keys. An init gives "session" only with a non-empty
  // string session_id. "user" and "assistant" give "changed". Type names match case-sensitively,
  // and anything else gives no frame.
  const Case cases[] = {
      {R"({"type":"result","subtype":"success","session_id":"s1"})", "done", ""},
      {R"({"session_id":"s1","type":"result"})", "done", ""},
      {R"({"type":"system","subtype":"init","session_id":"s1"})", "session", "s1"},
      {R"({"type":"system","subtype":"init","session_id":""})", "", ""},
      {R"({"type":"system","subtype":"init"})", "", ""},
      {R"({"type":"system","subtype":"init","session_id":null})", "", ""},
      {R"({"type":"system","subtype":"status","session_id":"s1"})", "", ""},
      {R"({"type":"user","message":{"role":"user"}})", "changed", ""},
      {R"({"type":"assistant","message":{}})", "changed", ""},
      {R"({"type":"stream_event","event":{"type":"content_block_delta"}})", "", ""},
      {R"({"type":"Result"})", "", ""},
      {R"({"subtype":"init"})", "", ""},
      {R"({})", "", ""},
      // Escapes in keys and values are decoded.
      {R"({"typ\u0065":"resul\u0074"})", "done", ""},
      {R"({"type":"system","subtype":"init","session_id":"a\"b"})", "session", "a\"b"},
      // Of repeated keys the last counts; null leaves the earlier value.
      {R"({"type":"user","type":"result"})", "done", ""},
      {R"({"type":"result","type":null})", "done", ""},
      // A wanted key of another type fails the whole line.
      {R"({"type":"result","subtype":5})", "", ""},
      {R"({"type":["result"]})", "", ""},
      // Not one JSON object.
      {"not json", "", ""},
      {R"(["result"])", "", ""},
      {R"("result")", "", ""},
      {R"({"type":"result"} {"type":"result"})", "", ""},
      {R"({"type":"result","x":[1,})", "", ""},
      {R"({"type":"result","x":tru})", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto f = parseStreamLine(c.line);
    if (*c.kind == '\0') {
      EXPECT_FALSE(f.has_value()) << f->kind;
      continue;
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->session_id, c.session_id);
    // A parsed frame carries neither a turn index nor the raw line.
    EXPECT_EQ(f->turn_index, 0);
    EXPECT_FALSE(f->raw);
  }
}

TEST(ParseStreamLineTest, ParsesInPlaceWhenPaddingFollows) {
  std::string buf = R"({"type":"system","subtype":"init","session_id":"in-place"})";
  std::size_t n = buf.size();
  // The second argument tells parseStreamLine how many readable bytes follow the view, so it can
  // parse the line where it lies instead of copying it.
  buf.append(64, 'x');  // the padding a line reader leaves after each line
  auto f = parseStreamLine(std::string_view(buf.data(), n), 64);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->session_id, "in-place");
}

TEST(ParseStreamLineTest, EnvelopeReadsTheThreeKeys) {
  // Only the top-level keys are read, in any order; the nested "type" in x does not override
  // "system".
  auto env = decodeEnvelope(R"({"subtype":"init","x":{"type":"nested"},"session_id":"s","type":"system"})");
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->type, "system");
  EXPECT_EQ(env->subtype, "init");
  EXPECT_EQ(env->session_id, "s");
}

}  // namespace
}  // namespace conversation
