// The statistics handlers, one per transcript record type, in a fixed table.
#include "elements/elements.h"

#include "elements/internal.h"

namespace elements {

namespace {

void userStat(Stats& s, const Line& line) {
  s.countMessage();
  if (!s.hasFirstUser() && line.content_is_string) s.setFirstUser(line.content_string);
}

// Claude Code writes one assistant line per content block, each with its
// response's usage so far: tokens count once per request, at its last line's
// figures (TokenTally); messages once per line.
void assistantStat(Stats& s, const Line& line) {
  s.countMessage();
  if (!line.model.empty()) s.addModel(line.model);
  if (line.has_usage) s.addUsage(line);
}

void systemStat(Stats& s, const Line& line) {
  if (line.subtype == "turn_duration" && line.has_duration) s.addDuration(line.duration_ms);
}

void customTitleStat(Stats& s, const Line& line) {
  if (!line.custom_title.empty()) s.setCustomTitle(line.custom_title);
}

void aiTitleStat(Stats& s, const Line& line) {
  if (!line.ai_title.empty()) s.setAITitle(line.ai_title);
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
