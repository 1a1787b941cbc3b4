// An independent second reading of a session's facets, for comparing with the
// scan's: every line parsed whole by simdjson's DOM parser (repaired first
// when it holds invalid UTF-8 or a lone surrogate escape, as Claude Code
// writes them), the counting rules of facet::Counter written out plainly.
// Lines the DOM parser refuses count nothing, so the reading agrees with the
// scan's only on transcripts whose assistant records are well formed.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_text.h"
#include "facet/facet.h"
#include "facet/internal.h"
#include "rawlog/rawlog.h"

namespace scancache_test {

inline std::vector<facet::Item> OracleFacets(const std::string& path) {
  std::map<std::pair<int, std::string>, std::int64_t> counts;  // (kind order, name)
  const std::string_view kinds[] = {facet::kTool, facet::kCommand, facet::kFile, facet::kSkill,
                                    facet::kModelTok};
  auto str = [](simdjson::simdjson_result<simdjson::dom::element> e) {
    std::string_view s;
    return e.get_string().get(s) ? std::string() : std::string(s);
  };
  auto counted = [](const std::string& model) { return !model.empty() && model != "<synthetic>"; };

  struct Request {
    std::string model;  // of its first line with usage
    std::int64_t last = 0;
  };
  // By message id, else "r:" + request id; the sub-agents' (all together)
  // apart from the main transcript's.
  std::map<std::string, Request> main_requests, sub_requests;
  simdjson::dom::parser parser;
  auto read = [&](const std::string& file, bool subagent) {
    std::map<std::string, Request>& requests = subagent ? sub_requests : main_requests;
    (void)rawlog::ScanFile(file, [&](std::string_view line) {
      simdjson::dom::object rec;
      if (parser.parse(line).get(rec)) {
        std::string repaired = base::RepairJSONText(line);
        if (parser.parse(repaired).get(rec)) return;
      }
      if (str(rec["type"]) != "assistant") return;
      simdjson::dom::object msg;
      if (rec["message"].get(msg)) return;
      const std::string model = str(msg["model"]);
      if (counted(model)) counts[{4, model}] += 0;
      simdjson::dom::object usage;
      if (!msg["usage"].get(usage)) {
        std::int64_t tokens = 0;
        for (const char* k : {"input_tokens", "output_tokens", "cache_creation_input_tokens",
                              "cache_read_input_tokens"}) {
          std::int64_t n = 0;
          if (!usage[k].get(n)) tokens += n;
        }
        std::string key = str(msg["id"]);
        if (key.empty() && !str(rec["requestId"]).empty()) key = "r:" + str(rec["requestId"]);
        Request alone{model, 0};
        Request& req = key.empty() ? alone : requests.try_emplace(key, Request{model, 0}).first->second;
        if (counted(req.model)) counts[{4, req.model}] += tokens - req.last;
        req.last = tokens;
      }
      simdjson::dom::array blocks;
      if (subagent || msg["content"].get(blocks)) return;
      for (simdjson::dom::element b : blocks) {
        if (str(b["type"]) != "tool_use") continue;
        const std::string name = str(b["name"]);
        if (name.empty()) continue;
        ++counts[{0, name}];
        auto input = b["input"];
        if (name == "Bash") {
          std::string cmd = facet::normalizeCommand(str(input["command"]));
          if (!cmd.empty()) ++counts[{1, cmd}];
        } else if (name == "Edit" || name == "Read" || name == "Write") {
          std::string p = str(input["file_path"]);
          while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
          if (std::size_t cut = p.find_last_of("/\\"); cut != std::string::npos && p.size() > 1) {
            p = p.substr(cut + 1);
          }
          if (!p.empty()) ++counts[{2, p}];
        } else if (name == "Skill") {
          std::string skill = str(input["skill"]);
          if (!skill.empty()) ++counts[{3, skill}];
        }
      }
    });
  };
  read(path, false);
  for (const std::string& sub : rawlog::SubagentFiles(path)) read(sub, true);

  std::vector<facet::Item> out;
  for (const auto& [key, n] : counts) {
    out.push_back(facet::Item{std::string(kinds[key.first]), key.second, n});
  }
  return out;
}

}  // namespace scancache_test
