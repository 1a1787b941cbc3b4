// Decoding one transcript line into the parts of a record that the session
// detail reads, in one forward pass over the line with simdjson On-Demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "detail/event.h"

namespace detail::internal {

// What the top level of an object `toolUseResult` says about the tool, read
// while the record is decoded (first occurrence of each member counts).
struct ResultFacts {
  bool is_object = false;
  bool has_agent_id = false;      // an "agentId" member
  bool teammate_spawned = false;  // "status" is "teammate_spawned"
  bool type_text = false;         // "type" is "text"
  bool has_file = false;          // a "file" member
};

// What `message.content` held.
enum class ContentKind {
  kNone,    // absent, null, another type, or a list that does not decode
  kString,  // a JSON string (possibly empty): Record::content_string
  kBlocks,  // a list of content blocks: Record::Blocks (possibly empty)
};

// The fields of one record. Text views point into the line, a repaired copy
// of it or the decoder's string buffer, and stay valid until the decoder's
// next Decode. Absent or null text fields are empty.
struct Record {
  std::string_view type;
  std::string_view uuid;
  std::string_view timestamp;
  std::string_view request_id;
  std::string_view subtype;
  bool is_meta = false;

  // message: fields that are absent or of another type stay empty.
  // message_decodes is false when "message" is there but is neither an object
  // nor null (such as "message":5): a record that readers of whole messages
  // skip.
  bool message_decodes = true;
  std::string_view model;
  // "message.id": a string's value, another value's JSON text (as the
  // session statistics read it).
  std::string_view message_id;
  // "message.usage" present and not null; its counts read by the session
  // statistics' integer rule (elements::IntegerValue), each from the first
  // occurrence of its key, 0 when missing.
  bool has_usage = false;
  model::EventUsage usage;
  ContentKind content = ContentKind::kNone;
  std::string_view content_string;
  std::vector<detail::internal::ContentBlock> blocks;

  std::string_view tool_use_result;  // raw JSON; empty when absent
  ResultFacts facts;                 // of tool_use_result
};

// Decodes lines into Records. Owns a JSON parser and buffers reused across
// calls; one decoder per thread, not safe for concurrent use.
//
// A line is a record when it is one JSON object whose known fields have
// their types (text or null, flags, an integer durationMs). A line that
// simdjson rejects for invalid UTF-8 or a lone surrogate escape — which
// Claude Code does write — is repaired (invalid bytes and lone surrogates
// become U+FFFD) and decoded again; anything else is not a record.
class RecordDecoder {
 public:
  RecordDecoder();
  ~RecordDecoder();
  RecordDecoder(const RecordDecoder&) = delete;
  RecordDecoder& operator=(const RecordDecoder&) = delete;

  // The record of `line`, or null when the line is not one. `padding` is the
  // number of readable bytes after the line (the line readers' kLinePadding);
  // with enough of them the line is parsed in place, otherwise copied.
  const Record* Decode(std::string_view line, std::size_t padding = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads the top-level members of small JSON objects (tool results, meta
// files). One reader per thread.
class ObjectReader {
 public:
  struct Member {
    std::string_view name;  // decoded
    std::string_view raw;   // the value's JSON text
    std::string_view text;  // a string's value, "" for null, else the JSON text
  };

  ObjectReader();
  ~ObjectReader();
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // The members of `json` in document order when it is one JSON object, else
  // null. Repairs invalid UTF-8 and lone surrogates as RecordDecoder does.
  // Valid until the next Read.
  const std::vector<Member>* Read(std::string_view json);

  // The first member named `name`, or null.
  static const Member* Find(const std::vector<Member>& members, std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace detail::internal
