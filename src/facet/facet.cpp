// Facet counting. Lines come already read by an elements::Extractor, the
// reading that the session summaries make: the scans read each line once for
// the summary and the facets together.

#include "facet/facet.h"

#include <algorithm>
#include <limits>
#include <span>

#include "facet/internal.h"
#include "facet/names.h"
#include "rawlog/rawlog.h"

namespace facet {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

using CountMap = base::StringMap<std::int64_t>;

// Token counts come from untrusted files: sums saturate instead of overflowing.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

void bump(CountMap& m, std::string_view name, std::int64_t n) {
  if (auto it = m.find(name); it != m.end()) {
    it->second = addSaturating(it->second, n);
  } else {
    m.emplace(std::string(name), n);
  }
}

// What one assistant line contributes.
struct LineFacts {
  std::string_view message_id;
  std::string_view request_id;
  std::string_view model;
  bool has_usage = false;  // message.usage present and not null
  std::int64_t tokens = 0;  // its four counts, elements::SaturatingTotal
};

// n - before + after, saturating.
std::int64_t replaceSaturating(std::int64_t n, std::int64_t before, std::int64_t after) {
  __int128 r = static_cast<__int128>(n) - before + after;
  return r > kMax ? kMax : r < kMin ? kMin : static_cast<std::int64_t>(r);
}

// Whether a model's requests add model tokens.
bool countsTokens(std::string_view model) { return !model.empty() && model != "<synthetic>"; }

}  // namespace

struct Counter::Impl {
  CountMap tools, commands, files, skills, model_tok;
  base::LastEntry<CountMap::value_type> last_model;  // the model of the previous line
  // Each request's total so far and its model's count (null for a model that
  // adds no tokens).
  elements::RequestTable<std::int64_t, CountMap::value_type*> requests;
  // The transcript of the lines counted so far: the sub-agents come last.
  elements::Transcript part = elements::Transcript::kMain;

  void addExtracted(const elements::Line& line, elements::Transcript from, const elements::UsageChange* usage);
  // `usage` is the change that the caller's session statistics made for the
  // line, if the caller counts them.
  void apply(const LineFacts& f, std::span<const elements::ToolUse> tool_uses, elements::Transcript from,
             const elements::UsageChange* usage = nullptr);
};

void Counter::Impl::apply(const LineFacts& f, std::span<const elements::ToolUse> tool_uses,
                          elements::Transcript from, const elements::UsageChange* usage) {
  // The sub-agents' requests are kept apart from the main transcript's, as
  // the session statistics keep them.
  if (from == elements::Transcript::kSubagent && part == elements::Transcript::kMain) {
    part = elements::Transcript::kSubagent;
    requests.Clear();
  }
  // Every model of an assistant line has its entry, with or without tokens.
  if (countsTokens(f.model)) (void)base::FindOrAdd(model_tok, last_model, f.model);
  if (usage != nullptr) {
    if (countsTokens(usage->model) && usage->before != usage->after) {
      std::int64_t& n = base::FindOrAdd(model_tok, last_model, usage->model).second;
      n = replaceSaturating(n, usage->before, usage->after);
    }
  } else if (f.has_usage) {
    // Claude Code writes one line per content block of a response, each with
    // the response's usage so far: a request counts once, at the figures of
    // its latest line, under the model of its first.
    auto [req, added] = requests.Find(f.message_id, f.request_id);
    if (added && countsTokens(f.model)) {
      req.slot = &base::FindOrAdd(model_tok, last_model, f.model);
    }
    if (req.slot != nullptr) req.slot->second = replaceSaturating(req.slot->second, req.last, f.tokens);
    req.last = f.tokens;
  }
  if (from == elements::Transcript::kSubagent) return;
  for (const elements::ToolUse& u : tool_uses) {
    if (u.name.empty()) continue;  // a call without a tool name counts nowhere
    bump(tools, u.name, 1);
    if (u.name == "Skill") {
      if (!u.skill.empty()) bump(skills, u.skill, 1);
    } else if (u.name == "Bash") {
      std::string cmd = normalizeCommand(u.command);
      if (!cmd.empty()) bump(commands, cmd, 1);
    } else if (u.name == "Edit" || u.name == "Read" || u.name == "Write") {
      if (!u.file_path.empty()) bump(files, internal::BaseName(u.file_path), 1);
    }
  }
}

void Counter::Impl::addExtracted(const elements::Line& l, elements::Transcript from,
                                 const elements::UsageChange* usage) {
  if (l.type != "assistant") return;
  LineFacts f;
  f.message_id = l.message_id;
  f.request_id = l.request_id;
  f.model = l.model;
  f.has_usage = l.has_usage;
  f.tokens = elements::SaturatingTotal({l.input, l.output, l.cache_creation, l.cache_read});
  apply(f, l.tool_uses, from, usage);
}

Counter::Counter() : impl_(std::make_unique<Impl>()) {}
Counter::~Counter() = default;
Counter::Counter(Counter&&) noexcept = default;
Counter& Counter::operator=(Counter&&) noexcept = default;

void Counter::AddExtracted(const elements::Line& line, elements::Transcript from) {
  impl_->addExtracted(line, from, nullptr);
}

void Counter::AddCounted(const elements::Line& line, elements::Transcript from,
                         const elements::UsageChange& usage) {
  impl_->addExtracted(line, from, &usage);
}

std::vector<Item> Counter::Items() const {
  std::vector<Item> out;
  out.reserve(impl_->tools.size() + impl_->commands.size() + impl_->files.size() +
              impl_->skills.size() + impl_->model_tok.size());
  auto emit = [&out](std::string_view kind, const CountMap& m) {
    std::size_t first = out.size();
    for (const auto& [name, count] : m) out.push_back(Item{std::string(kind), name, count});
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const Item& a, const Item& b) { return a.name < b.name; });
  };
  emit(kTool, impl_->tools);
  emit(kCommand, impl_->commands);
  emit(kFile, impl_->files);
  emit(kSkill, impl_->skills);
  emit(kModelTok, impl_->model_tok);
  return out;
}

std::vector<Item> Extract(const std::string& path) {
  // One Extractor per thread: it keeps its parser buffers from call to call.
  thread_local elements::Extractor ex;
  Counter counter;
  // A file that cannot be read, or that fails part way, keeps what was counted.
  (void)rawlog::ScanFile(path, [&counter](std::string_view line) {
    counter.AddExtracted(ex.ExtractPadded(line, rawlog::kLinePadding),
                         elements::Transcript::kMain);
  });
  for (const std::string& sub : rawlog::SubagentFiles(path)) {
    (void)rawlog::ScanFile(sub, [&counter](std::string_view line) {
      counter.AddExtracted(ex.ExtractPadded(line, rawlog::kLinePadding),
                           elements::Transcript::kSubagent);
    });
  }
  return counter.Items();
}

}  // namespace facet
