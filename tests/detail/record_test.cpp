/*
 * Tests the line decoder and the object reader that turn one JSONL transcript line into a record.
 * RecordDecoder::Decode returns a pointer to a decoded record, or nullptr when the line is not an
 * acceptable record, and one decoder is reused across many lines. The record holds content shapes,
 * usage counts, tool results with facts derived from them, and raw JSON pieces kept as their
 * original bytes. Usage and message id are cross-checked against elements::Extract so the two
 * readers agree value by value. ObjectReader lists an object's top-level members with raw bytes
 * and decoded text.
 */
#include "detail/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "elements/elements.h"

namespace {

using detail::internal::ContentKind;
using detail::internal::ObjectReader;
using detail::internal::RecordDecoder;

// One assistant line exercises the top-level fields, the nested message fields, all four usage
// counters and both a text block and a tool_use block; escaped quotes in text come out unescaped.
TEST(RecordDecoderTest, ReadsTheFieldsOfAnAssistantRecord) {
  RecordDecoder d;
  const auto* r = d.Decode(
      R"({"parentUuid":null,"type":"assistant","uuid":"u1","timestamp":"2026-01-02T03:04:05Z",)"
      R"("requestId":"req_1","message":{"model":"claude-opus-4-7","role":"assistant",)"
      R"("content":[{"type":"text","text":"hi \"there\""},{"type":"tool_use","id":"t1","name":"Bash",)"
      R"("input":{"command":"ls", "n": [1, 2]}}],)"
      R"("usage":{"input_tokens":3,"output_tokens":5,"cache_creation_input_tokens":7,"cache_read_input_tokens":11}}})");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, "assistant");
  EXPECT_EQ(r->uuid, "u1");
  EXPECT_EQ(r->timestamp, "2026-01-02T03:04:05Z");
  EXPECT_EQ(r->request_id, "req_1");
  EXPECT_EQ(r->model, "claude-opus-4-7");
  ASSERT_TRUE(r->has_usage);
  EXPECT_EQ(r->usage.input, 3);
  EXPECT_EQ(r->usage.output, 5);
  EXPECT_EQ(r->usage.cache_creation, 7);
  EXPECT_EQ(r->usage.cache_read, 11);
  ASSERT_EQ(r->content, ContentKind::kBlocks);
  ASSERT_EQ(r->blocks.size(), 2u);
  EXPECT_EQ(r->blocks[0].type, "text");
  EXPECT_EQ(r->blocks[0].text, "hi \"there\"");
  EXPECT_EQ(r->blocks[1].id, "t1");
  EXPECT_EQ(r->blocks[1].name, "Bash");
  // Raw values keep their bytes, inner spacing included.
  EXPECT_EQ(r->blocks[1].input, R"({"command":"ls", "n": [1, 2]})");
}

TEST(RecordDecoderTest, ReadsToolResultsAndTheirFacts) {
  // Each case gives a toolUseResult value and the four facts expected from it; string and array
  // values yield no facts.
  struct Case {
    std::string result;  // the toolUseResult value as written
    bool agent, spawned, text, file;
  } cases[] = {
      {R"({"status":"completed","agentId":"a1"})", true, false, false, false},
      {R"({"status":"teammate_spawned","name":"x"})", false, true, false, false},
      {R"({"type":"text","file":{"filePath":"a"}})", false, false, true, true},
      {R"({"type":"create","file":{}})", false, false, false, true},
      // The first occurrence of a member counts.
      {R"({"status":"teammate_spawned","status":"done"})", false, true, false, false},
      {R"( { "status" : "teammate_spawned" } )", false, true, false, false},
      {R"("Error: exit 2")", false, false, false, false},
      {R"([{"type":"text"}])", false, false, false, false},
  };
  RecordDecoder d;
  for (const Case& c : cases) {
    std::string line =
        R"({"type":"user","toolUseResult":)" + c.result +
        R"(,"message":{"content":[{"type":"tool_result","tool_use_id":"t1","is_error":true,"content":"out"}]}})";
    const auto* r = d.Decode(line);
    ASSERT_NE(r, nullptr) << line;
    // tool_use_result holds the value without the whitespace around it but with inner spacing
    // intact, so only the ends of the expected text are trimmed.
    std::string want = c.result;
    while (want.front() == ' ') want.erase(0, 1);
    while (want.back() == ' ') want.pop_back();
    EXPECT_EQ(r->tool_use_result, want) << line;
    EXPECT_EQ(r->facts.has_agent_id, c.agent) << line;
    EXPECT_EQ(r->facts.teammate_spawned, c.spawned) << line;
    EXPECT_EQ(r->facts.type_text, c.text) << line;
    EXPECT_EQ(r->facts.has_file, c.file) << line;
    ASSERT_EQ(r->blocks.size(), 1u) << line;
    EXPECT_EQ(r->blocks[0].tool_use_id, "t1");
    EXPECT_TRUE(r->blocks[0].is_error);
    // A tool_result's content stays raw JSON with its quotes, unlike a text block's decoded text.
    EXPECT_EQ(r->blocks[0].content, R"("out")");
  }
}

TEST(RecordDecoderTest, ContentShapes) {
  // A null element is skipped rather than spoiling the list, so the three-element case yields two
  // blocks; an image block with no text still counts.
  struct Case {
    std::string content;
    ContentKind kind;
    std::size_t blocks;
  } cases[] = {
      {R"("typed")", ContentKind::kString, 0},
      {R"("")", ContentKind::kString, 0},
      {R"([])", ContentKind::kBlocks, 0},
      {R"([{"type":"text","text":"a"},null,{"type":"image"}])", ContentKind::kBlocks, 2},
      // One element of another shape spoils the whole list.
      {R"([{"type":"text","text":"a"},"str"])", ContentKind::kNone, 0},
      {R"([{"type":"text","text":5}])", ContentKind::kNone, 0},
      {R"([{"type":"tool_result","is_error":"yes"}])", ContentKind::kNone, 0},
      {R"(null)", ContentKind::kNone, 0},
      {R"({"a":1})", ContentKind::kNone, 0},
      {R"(42)", ContentKind::kNone, 0},
  };
  RecordDecoder d;
  for (const Case& c : cases) {
    std::string line = R"({"type":"user","message":{"role":"user","content":)" + c.content + "}}";
    const auto* r = d.Decode(line);
    ASSERT_NE(r, nullptr) << line;
    EXPECT_EQ(r->content, c.kind) << line;
    EXPECT_EQ(r->blocks.size(), c.blocks) << line;
  }
}

TEST(RecordDecoderTest, MessageFieldsOfAnotherTypeStayEmpty) {
  RecordDecoder d;
  const auto* r = d.Decode(
      R"({"type":"assistant","message":{"model":7,"usage":{"input_tokens":1.5,"output_tokens":"2","cache_read_input_tokens":4},"content":[{"type":"text","text":"t"}]}})");
  ASSERT_NE(r, nullptr);
  // A model that is not a string leaves model empty without rejecting the record.
  EXPECT_EQ(r->model, "");
  ASSERT_TRUE(r->has_usage);
  // Counts are read as the session summary reads them: 1.5 is 1, "2" is 2.
  EXPECT_EQ(r->usage.input, 1);
  EXPECT_EQ(r->usage.output, 2);
  EXPECT_EQ(r->usage.cache_read, 4);
  EXPECT_EQ(r->blocks.size(), 1u);

  // A message that is not an object still gives a record, with no usage and content kNone.
  r = d.Decode(R"({"type":"assistant","message":"not an object"})");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->has_usage);
  EXPECT_EQ(r->content, ContentKind::kNone);

  // A null usage counts as absent, unlike a usage of another type.
  r = d.Decode(R"({"type":"assistant","message":{"usage":null}})");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->has_usage);
}

// Usage and the message id read as the session summary reads them
// (elements::Extract), value by value.
TEST(RecordDecoderTest, ReadsUsageAndMessageIDAsTheSummaryDoes) {
  struct Case {
    std::string message;  // the message object's members
    bool has_usage;
    std::int64_t input, output;
    std::string id;
  } cases[] = {
      {R"("usage":{"input_tokens":12,"output_tokens":3})", true, 12, 3, ""},
      {R"("usage":{"input_tokens":1.9,"output_tokens":-2.5})", true, 1, -2, ""},
      {R"("usage":{"input_tokens":"42","output_tokens":"4.7"})", true, 42, 4, ""},
      {R"("usage":{"input_tokens":" 42","output_tokens":"abc"})", true, 0, 0, ""},
      {R"("usage":{"input_tokens":true,"output_tokens":false})", true, 1, 0, ""},
      {R"("usage":{"input_tokens":null,"output_tokens":[1]})", true, 0, 0, ""},
      {R"("usage":{"input_tokens":{"n":1},"output_tokens":1e3})", true, 0, 1000, ""},
      {R"("usage":{"input_tokens":99999999999999999999})", true, INT64_MAX, 0, ""},
      {R"("usage":{"input_tokens":3,"input_tokens":5})", true, 3, 0, ""},
      {R"("usage":7)", true, 0, 0, ""},
      {R"("usage":"x")", true, 0, 0, ""},
      {R"("usage":[])", true, 0, 0, ""},
      {R"("usage":null)", false, 0, 0, ""},
      {R"("model":"m")", false, 0, 0, ""},
      {R"("id":"msg_1","usage":{})", true, 0, 0, "msg_1"},
      {R"("id":"msg_1")", false, 0, 0, "msg_1"},
      {R"("id":12)", false, 0, 0, "12"},
      {R"("id":null)", false, 0, 0, ""},
      {R"("id":"a","id":"b")", false, 0, 0, "a"},
  };
  // Worked values: 1.9 gives 1 and -2.5 gives -2 (truncation toward zero), "4.7" gives 4, " 42"
  // and "abc" give 0, true gives 1, 1e3 gives 1000, a too-large count saturates at INT64_MAX, and
  // the first of duplicate keys wins; a usage of any non-null type sets has_usage, and a numeric
  // id becomes its text.
  RecordDecoder d;
  for (const Case& c : cases) {
    std::string line = R"({"type":"assistant","message":{)" + c.message + "}}";
    SCOPED_TRACE(line);
    const auto* r = d.Decode(line);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->has_usage, c.has_usage);
    EXPECT_EQ(r->usage.input, c.input);
    EXPECT_EQ(r->usage.output, c.output);
    EXPECT_EQ(r->message_id, c.id);
    // The same line through elements::Extract must give identical usage and id, so a change in
    // either reader's coercion fails here.
    elements::Line l = elements::Extract(line);
    EXPECT_EQ(l.has_usage, r->has_usage);
    EXPECT_EQ(l.input, r->usage.input);
    EXPECT_EQ(l.output, r->usage.output);
    EXPECT_EQ(l.message_id, r->message_id);
  }
}

TEST(RecordDecoderTest, LinesThatAreNotRecords) {
  // Rejected lines include non-objects, truncated or non-JSON text, embedded NUL bytes, data after
  // the object, known fields of the wrong type and invalid escapes.
  const std::string cases[] = {
      "[1,2,3]",
      "\"just a string\"",
      "42",
      "null",
      "{\"type\":\"assist",
      "<<<<<<< HEAD",
      "{'type': 'user'}",
      std::string("\0\0\0", 3),
      std::string("{\"type\":\"user\0\"}", 16),
      R"({"type":"user","message":{"role":"user","content":"x"}}})",  // one } too many
      R"({"type":"user"} {"type":"user"})",
      R"({"type":5})",
      R"({"type":"user","isMeta":"true"})",
      R"({"type":"system","durationMs":1.5})",
      R"({"type":"user","sessionId":7})",
      R"({"type":"user","isSidechain":"no"})",
      R"({"type":"user","message":{"content":"bad \x escape"}})",
      // Raw pieces that the detail copies into replies must be JSON too (found
      // by the session parser fuzzer: one such line broke the whole reply).
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Edit","input":{"old_string":"a\N b"}}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Bash","input":{"x":tru}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t","content":[01]}]}})",
      R"({"type":"user","toolUseResult":{"stdout":"\q"},"message":{"content":"x"}})",
  };
  RecordDecoder d;
  for (const std::string& line : cases) EXPECT_EQ(d.Decode(line), nullptr) << line;
}

TEST(RecordDecoderTest, NullsAndUnknownFieldsAreFine) {
  RecordDecoder d;
  // null for known fields counts as absent, so is_meta stays false, and unknown members such as
  // extra are skipped whatever their shape.
  const auto* r = d.Decode(
      R"({"type":"system","subtype":"turn_duration","durationMs":null,"parentUuid":null,"isMeta":null,"extra":[1,{"x":2}]})");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->subtype, "turn_duration");
  EXPECT_FALSE(r->is_meta);
}

TEST(RecordDecoderTest, RepairsInvalidUTF8AndLoneSurrogates) {
  RecordDecoder d;
  const auto* r = d.Decode("{\"type\":\"user\",\"message\":{\"content\":\"a\xFF\xFE b\"}}");
  ASSERT_NE(r, nullptr);
  // Each invalid byte becomes one U+FFFD (EF BF BD), so two bad bytes give two replacement
  // characters.
  EXPECT_EQ(r->content_string, "a\xEF\xBF\xBD\xEF\xBF\xBD b");

  r = d.Decode(R"({"type":"user","message":{"content":"x \ud83d y \ud83d\ude00 \\ud83d"}})");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->content_string, "x \xEF\xBF\xBD y \xF0\x9F\x98\x80 \\ud83d");

  // A lone surrogate inside a raw value is left for the reader of the value.
  r = d.Decode(R"({"type":"user","toolUseResult":"\ud83d"})");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tool_use_result, R"("\ud83d")");
}

TEST(RecordDecoderTest, ParsesInPlaceWithPaddingAndHugeLines) {
  RecordDecoder d;
  std::string big(8 << 20, 'x');  // beyond what the parser keeps between lines
  std::string line =
      R"({"type":"user","toolUseResult":{"stdout":")" + big + R"("},"message":{"content":"hi"}})";
  std::string padded = line + std::string(64, ' ');
  // Decode gets the line as a view plus how many bytes after it may be read, here the 64 spaces of
  // padding.
  const auto* r = d.Decode(std::string_view(padded.data(), line.size()), 64);
  ASSERT_NE(r, nullptr);
  // 13 is the 11 bytes of {"stdout":" plus the closing "}; offset 31 is the length of
  // {"type":"user","toolUseResult": so the raw value points into padded, which must outlive r.
  EXPECT_EQ(r->tool_use_result.size(), big.size() + 13);
  EXPECT_EQ(r->tool_use_result.data(), padded.data() + 31);  // a view, not a copy
  // The decoder still works for small lines afterwards.
  r = d.Decode(R"({"type":"user","message":{"content":"small"}})");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->content_string, "small");
}

TEST(RecordDecoderTest, NeverReadsPastTheLine) {
  RecordDecoder d;
  // The reader's buffer holds more after a line that lost its line end.
  std::string buf = std::string(R"({"type":"user","durationMs":12)") + R"(3},"message":{}})" +
                    std::string(64, ' ');
  // The view ends right after 12 with the object unclosed, so the line must be refused even though
  // the buffer goes on with 3}.
  EXPECT_EQ(d.Decode(std::string_view(buf.data(), 30), buf.size() - 30), nullptr);
  std::string whole = R"({"type":"user","message":{"content":"a"}})";
  buf = whole + "garbage" + std::string(64, ' ');
  // Bytes past a complete line, here garbage, must be ignored rather than taken as trailing data.
  const auto* r = d.Decode(std::string_view(buf.data(), whole.size()), buf.size() - whole.size());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->content_string, "a");
}

TEST(ObjectReaderTest, MembersWithRawAndText) {
  ObjectReader reader;
  const auto* m = reader.Read(R"({"name":"bob","n":1, "o":{"a":[1, 2]},"z":null,"e":"\u003c"})");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->size(), 5u);
  EXPECT_EQ((*m)[0].name, "name");
  EXPECT_EQ((*m)[0].raw, R"("bob")");
  EXPECT_EQ((*m)[0].text, "bob");
  EXPECT_EQ((*m)[1].text, "1");
  EXPECT_EQ((*m)[2].raw, R"({"a":[1, 2]})");
  EXPECT_EQ((*m)[3].raw, "null");
  EXPECT_EQ((*m)[3].text, "");
  EXPECT_EQ((*m)[4].raw, R"("\u003c")");
  EXPECT_EQ((*m)[4].text, "<");
  EXPECT_EQ(ObjectReader::Find(*m, "o")->raw, R"({"a":[1, 2]})");
  EXPECT_EQ(ObjectReader::Find(*m, "missing"), nullptr);

  // Non-objects, an unclosed object, two objects in a row, non-JSON text and empty input all give
  // nullptr.
  for (std::string_view bad : {"[1]", "\"s\"", "{", "{} {}", "not json", ""}) {
    EXPECT_EQ(reader.Read(bad), nullptr) << bad;
  }
  // Broken text inside is repaired rather than refused.
  m = reader.Read("{\"name\":\"a\xFF\"}");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ((*m)[0].text, "a\xEF\xBF\xBD");
}

}  // namespace
