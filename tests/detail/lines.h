// Small builders of transcript lines for the detail tests, and helpers to
// compare what a parser built.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "detail/detail.h"
#include "model/json.h"
#include "model/model.h"

namespace detail_test {

inline std::string Q(std::string_view s) {
  std::string out;
  model::AppendQuoted(out, s);
  return out;
}

// A user record whose content is the string `text`.
inline std::string UserText(std::string_view text, std::string_view ts = "2026-01-01T10:00:00Z",
                            std::string_view extra = "") {
  return std::string(R"({"type":"user","timestamp":)") + Q(ts) + std::string(extra) +
         R"(,"message":{"role":"user","content":)" + Q(text) + "}}";
}

// A user record answering tool calls: `blocks` is the content list.
inline std::string UserBlocks(std::string_view blocks, std::string_view tool_use_result = "",
                              std::string_view ts = "2026-01-01T10:00:00Z") {
  std::string out = std::string(R"({"type":"user","timestamp":)") + Q(ts);
  if (!tool_use_result.empty())
    out += std::string(R"(,"toolUseResult":)") + std::string(tool_use_result);
  return out + R"(,"message":{"role":"user","content":)" + std::string(blocks) + "}}";
}

// An assistant record. `usage` is the usage object's JSON or empty.
inline std::string Assistant(std::string_view request_id, std::string_view blocks,
                             std::string_view usage = "",
                             std::string_view model = "claude-opus-4-7",
                             std::string_view ts = "2026-01-01T10:00:01Z",
                             std::string_view uuid = "") {
  std::string out = R"({"type":"assistant","timestamp":)" + Q(ts);
  if (!request_id.empty()) out += R"(,"requestId":)" + Q(request_id);
  if (!uuid.empty()) out += R"(,"uuid":)" + Q(uuid);
  out += R"(,"message":{"model":)" + Q(model) + R"(,"content":)" + std::string(blocks);
  if (!usage.empty()) out += R"(,"usage":)" + std::string(usage);
  return out + "}}";
}

// An assistant record of the model response `message_id` (message.id),
// either id may be empty.
inline std::string Response(std::string_view message_id, std::string_view request_id,
                            std::string_view blocks, std::string_view usage = "",
                            std::string_view model = "claude-opus-4-7",
                            std::string_view ts = "2026-01-01T10:00:01Z") {
  std::string out = R"({"type":"assistant","timestamp":)" + Q(ts);
  if (!request_id.empty()) out += R"(,"requestId":)" + Q(request_id);
  out += R"(,"message":{"model":)" + Q(model);
  if (!message_id.empty()) out += R"(,"id":)" + Q(message_id);
  out += R"(,"content":)" + std::string(blocks);
  if (!usage.empty()) out += R"(,"usage":)" + std::string(usage);
  return out + "}}";
}

inline std::string Text(std::string_view t) { return R"([{"type":"text","text":)" + Q(t) + "}]"; }

inline std::string Usage(int in, int out, int cc, int cr) {
  return "{\"input_tokens\":" + std::to_string(in) + ",\"output_tokens\":" + std::to_string(out) +
         ",\"cache_creation_input_tokens\":" + std::to_string(cc) +
         ",\"cache_read_input_tokens\":" + std::to_string(cr) + "}";
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Everything a parser holds, as one comparable text.
inline std::string Dump(detail::SessionParser& p) {
  std::string out =
      "offset=" + std::to_string(p.Offset()) + " lines=" + std::to_string(p.Lines()) + "\n";
  for (const detail::TurnPos& t : p.TurnStarts()) {
    out += "turn " + std::to_string(t.line) + "@" + std::to_string(t.byte) + "\n";
  }
  out += model::ToJSON(p.Events());
  out += model::ToJSON(p.Groups());
  return out;
}

inline bool HavePython() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

}  // namespace detail_test
