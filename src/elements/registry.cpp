// The statistics handlers, one per transcript record type, in a fixed table.
#include "elements/elements.h"

#include "elements/internal.h"

namespace elements {

namespace {

void userStat(Stats& s, const Line& line) {
  s.countMessage();
  if (!s.hasFirstUser() && line.ContentIsString) s.setFirstUser(line.ContentString);
}

// Claude Code writes one assistant line per content block, each with its
// response's usage so far: tokens count once per request, at its last line's
// figures (TokenTally); messages once per line.
void assistantStat(Stats& s, const Line& line) {
  s.countMessage();
  if (!line.Model.empty()) s.addModel(line.Model);
  if (line.HasUsage) s.addUsage(line);
}

void systemStat(Stats& s, const Line& line) {
  if (line.Subtype == "turn_duration" && line.HasDuration) s.addDuration(line.DurationMs);
}

void customTitleStat(Stats& s, const Line& line) {
  if (!line.CustomTitle.empty()) s.setCustomTitle(line.CustomTitle);
}

void aiTitleStat(Stats& s, const Line& line) {
  if (!line.AITitle.empty()) s.setAITitle(line.AITitle);
}

constexpr StatHandler kHandlers[] = {
    {"user", &userStat},        {"assistant", &assistantStat},
    {"system", &systemStat},    {"custom-title", &customTitleStat},
    {"ai-title", &aiTitleStat},
};

}  // namespace

const StatHandler* FindStatHandler(std::string_view type) {
  for (const StatHandler& h : kHandlers) {
    if (h.type == type) return &h;
  }
  return nullptr;
}

}  // namespace elements
