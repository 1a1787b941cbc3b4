// Slices of whole turns for incremental loading. The browser asks from line
// 1, then from the last turn it holds; positions that no longer name a turn
// start mean the transcript was rewritten, and the slice starts over (reset).
//
// Grouping and turn figures run over light group views; only the groups of
// the returned slice are copied out, so a slice of a long session costs a
// walk over its events rather than a copy of them.
#include "detail/builder.h"
#include "detail/detail.h"
#include "detail/grouping.h"

namespace detail {

namespace internal {

void AssignRanges(std::vector<model::TurnMeta>& turns, const std::vector<TurnPos>& starts,
                  std::int64_t lines, std::int64_t offset) {
  for (std::size_t k = 0; k < turns.size(); ++k) {
    model::TurnMeta& t = turns[k];
    if (k < starts.size()) {
      t.start_line = starts[k].line;
      t.start_byte = starts[k].byte;
    }
    if (k + 1 < starts.size()) {
      t.end_line = starts[k + 1].line - 1;
      t.end_byte = starts[k + 1].byte;
    } else {
      t.end_line = lines;
      t.end_byte = offset;
    }
  }
}

SliceCut CutSlice(std::size_t group_count, const std::vector<model::TurnMeta>& turns,
                  std::int64_t from_line, std::int64_t from_byte, int max_lines) {
  SliceCut c;
  const std::size_t n = turns.size();
  if (n == 0) {
    // Without turns everything is one prologue, sent with the first request.
    c.end_group = from_line <= 1 ? group_count : 0;
    return c;
  }
  std::size_t i = 0;
  while (i < n && turns[i].start_line < from_line) ++i;
  if (i == n) {
    c.first_turn = c.end_turn = n;
    c.first_group = c.end_group = group_count;
    return c;
  }
  if (from_line > 1 &&
      (turns[i].start_line != from_line || (from_byte > 0 && turns[i].start_byte != from_byte))) {
    c.reset = true;
    i = 0;
  }
  auto lines_of = [&](std::size_t k) { return turns[k].end_line - turns[k].start_line + 1; };
  std::int64_t total = lines_of(i);
  std::size_t j = i + 1;
  while (j < n && total + lines_of(j) <= max_lines) {
    total += lines_of(j);
    ++j;
  }
  c.first_turn = i;
  c.end_turn = j;
  // The groups before the first user message come with the first turn.
  c.first_group = i == 0 ? 0 : static_cast<std::size_t>(turns[i].group_start);
  c.end_group = j < n ? static_cast<std::size_t>(turns[j].group_start) : group_count;
  c.has_more = j < n;
  return c;
}

}  // namespace internal

namespace {

// Links spawned-teammate results to their transcripts and forgets the calls
// that need nothing more.
void linkPending(const std::string& path, std::vector<std::shared_ptr<model::ToolCall>>& calls) {
  if (calls.empty()) return;
  internal::linkTeammateCalls(path, calls);
  std::erase_if(calls, [](const std::shared_ptr<model::ToolCall>& c) {
    return !internal::needsTeammateLink(*c);
  });
}

}  // namespace

std::vector<model::SemanticGroup> SessionParser::Groups() {
  Builder& b = *b_;
  linkPending(b.path, b.teammate_calls);
  std::vector<internal::GroupView> views = internal::GroupEvents(b.info, b.events);
  std::vector<model::SemanticGroup> out;
  out.reserve(views.size());
  for (const internal::GroupView& g : views) out.push_back(internal::Materialise(g, b.events));
  return out;
}

model::DetailSlice SessionParser::Slice(std::int64_t from_line, std::int64_t from_byte,
                                        int max_lines) {
  Builder& b = *b_;
  linkPending(b.path, b.teammate_calls);
  std::vector<internal::GroupView> views = internal::GroupEvents(b.info, b.events);
  // Where the slice falls needs only each turn's first group and its lines;
  // the figures are worked out for the returned turns alone.
  std::vector<model::TurnMeta> turns = internal::BuildTurnsOver(views, b.info, b.events, 0, 0);
  internal::AssignRanges(turns, b.turn_starts, b.line, b.offset);
  internal::SliceCut cut = internal::CutSlice(views.size(), turns, from_line, from_byte, max_lines);
  turns = internal::BuildTurnsOver(views, b.info, b.events, cut.first_turn, cut.end_turn);
  internal::AssignRanges(turns, b.turn_starts, b.line, b.offset);

  model::DetailSlice s;
  s.reset = cut.reset;
  s.base_turn_index = static_cast<std::int64_t>(cut.first_turn);
  s.base_group_index = static_cast<std::int64_t>(cut.first_group);
  s.groups.reserve(cut.end_group - cut.first_group);
  for (std::size_t g = cut.first_group; g < cut.end_group; ++g) {
    s.groups.push_back(internal::Materialise(views[g], b.events));
  }
  s.turns.assign(
      std::make_move_iterator(turns.begin() + static_cast<std::ptrdiff_t>(cut.first_turn)),
      std::make_move_iterator(turns.begin() + static_cast<std::ptrdiff_t>(cut.end_turn)));
  s.has_more = cut.has_more;
  s.total_turns = static_cast<std::int64_t>(turns.size());
  s.total_lines = turns.empty() ? 0 : turns.back().end_line;
  return s;
}

}  // namespace detail
