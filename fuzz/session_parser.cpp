// The session (detail) parser over arbitrary transcript bytes: reading the
// file as it grows, in pieces cut anywhere (mid-line included), gives what
// one pass over the whole file gives; the slice loop that the UI runs (from
// line 1, then from the end of the last turn it holds) rebuilds exactly the
// groups of the whole detail. The turn list, Markdown export and context
// report run over the same file.
#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "detail/detail.h"
#include "fuzz_support.h"
#include "model/model.h"

namespace {

std::string dump(detail::SessionParser& p) {
  std::string out =
      "offset=" + std::to_string(p.Offset()) + " lines=" + std::to_string(p.Lines()) + "\n";
  for (const detail::TurnPos& t : p.TurnStarts()) {
    out += "turn " + std::to_string(t.line) + "@" + std::to_string(t.byte) + "\n";
  }
  out += model::ToJSON(p.Events());
  out += model::ToJSON(p.Groups());
  return out;
}

// Empty when `s` parses, else simdjson's complaint.
std::string jsonError(const std::string& s) {
  static simdjson::dom::parser parser;
  auto e = parser.parse(fuzz::WidenBigIntegers(s)).error();
  return e == simdjson::SUCCESS ? std::string() : simdjson::error_message(e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir* dir = new fuzz::ScratchDir();
  FuzzedDataProvider fdp(data, size);
  std::vector<std::size_t> cuts;
  for (int n = fdp.ConsumeIntegralInRange(0, 6); n > 0; --n) {
    cuts.push_back(fdp.ConsumeIntegral<std::uint16_t>());
  }
  const int max_lines = fdp.ConsumeIntegralInRange(1, 40);
  const std::string text = fdp.ConsumeRemainingBytesAsString();

  const std::string whole_path = dir->Write("whole.jsonl", text);
  detail::SessionParser whole;
  LL_FUZZ_CHECK(whole.Update(whole_path).has_value());
  const std::string want = dump(whole);

  // The same bytes appended piece by piece, with a slice taken between passes
  // now and then (grouping must not disturb later passes).
  std::sort(cuts.begin(), cuts.end());
  cuts.push_back(text.size());
  const std::string piece_path = dir->Write("pieces.jsonl", "");
  detail::SessionParser pieces;
  std::size_t done = 0;
  for (std::size_t cut : cuts) {
    cut = std::min(cut, text.size());
    if (cut < done) continue;
    dir->Append("pieces.jsonl", std::string_view(text).substr(done, cut - done));
    done = cut;
    LL_FUZZ_CHECK(pieces.Update(piece_path).has_value());
    if (cut % 3 == 0) (void)pieces.Slice(1, 0, max_lines);
  }
  const std::string got = dump(pieces);
  LL_FUZZ_CHECK(got == want, "pieces:\n" + got + "\nwhole:\n" + want);

  // The slice loop.
  const std::vector<model::SemanticGroup> groups = whole.Groups();
  const std::string want_groups = model::ToJSON(groups);
  LL_FUZZ_CHECK(jsonError(want_groups).empty(), jsonError(want_groups) + "\n" + want_groups);
  std::vector<model::SemanticGroup> sliced;
  std::int64_t from_line = 1, from_byte = 0;
  for (int guard = 0;; ++guard) {
    LL_FUZZ_CHECK(guard <= static_cast<int>(whole.Lines()) + 1, "the slice loop does not end");
    model::DetailSlice s = whole.Slice(from_line, from_byte, max_lines);
    LL_FUZZ_CHECK(!s.reset);
    LL_FUZZ_CHECK(s.base_group_index == static_cast<std::int64_t>(sliced.size()));
    for (auto& g : s.groups) sliced.push_back(std::move(g));
    if (!s.has_more) break;
    LL_FUZZ_CHECK(!s.turns.empty(), "more to come, but no turn in the slice");
    from_line = s.turns.back().end_line + 1;
    from_byte = s.turns.back().end_byte;
  }
  LL_FUZZ_CHECK(model::ToJSON(sliced) == want_groups);

  std::vector<model::TurnMeta> turns = detail::BuildTurns(groups);
  LL_FUZZ_CHECK(jsonError(model::ToJSON(turns)).empty());
  (void)detail::ToMarkdown(groups, model::SessionSummary{});
  auto context = detail::BuildContext(whole_path);
  if (context) LL_FUZZ_CHECK(jsonError(model::ToJSON(*context)).empty());
  return 0;
}
