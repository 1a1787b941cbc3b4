// The text cleaners of the statistics and the detail over arbitrary bytes:
// command tags, the first-prompt title, the typed-text cleaner, the
// task-notification formatter, the turn title and the terminal-escape
// stripper, and the UTF-8 helpers under them.
//
// Invariants: what is cut to a length stays within it; trimmed texts are
// trimmed; the UTF-8 repair gives valid UTF-8 with one U+FFFD per invalid
// byte; JSON made pretty stays valid JSON.
#include "base/text.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "detail/text.h"
#include "elements/elements.h"
#include "elements/internal.h"
#include "elements/line_testing.h"
#include "fuzz_support.h"

namespace {

bool trimmed(std::string_view s) { return base::TrimSpace(s).size() == s.size(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  namespace di = detail::internal;

  // UTF-8 helpers.
  const std::string valid = base::ToValidUTF8(s);
  LL_FUZZ_CHECK(elements_test::ValidUTF8(valid));
  LL_FUZZ_CHECK(base::RuneCount(valid) == base::RuneCount(s));
  LL_FUZZ_CHECK(base::ToValidUTF8(valid) == valid);
  LL_FUZZ_CHECK(elements_test::ValidUTF8(base::ToLower(s)));
  std::string rebuilt;
  for (std::size_t i = 0; i < s.size();) {
    base::Rune r = base::DecodeRune(s, i);
    LL_FUZZ_CHECK(r.size >= 1 && r.size <= 4 && i + static_cast<std::size_t>(r.size) <= s.size());
    base::AppendRune(rebuilt, r.value);
    i += static_cast<std::size_t>(r.size);
  }
  LL_FUZZ_CHECK(rebuilt == valid);
  LL_FUZZ_CHECK(trimmed(base::TrimSpace(s)));

  // Statistics: command tags and the first-prompt title.
  (void)elements::SlashCommand(s);
  (void)elements::ExtractTag(s, "command-name");
  (void)elements::stripTag(s, "system-reminder");
  (void)elements::cleanUserText(s);
  for (std::size_t n : {0u, 1u, 5u, 80u}) {
    std::string t = elements::truncate(s, n);
    if (base::RuneCount(base::TrimSpace(s)) <= n) {
      LL_FUZZ_CHECK(t == base::TrimSpace(s), t);
    } else {
      LL_FUZZ_CHECK(base::RuneCount(t) <= n + 1 && elements_test::ValidUTF8(t), t);
    }
  }

  // Detail: classification and the texts shown.
  (void)di::isSkillDoc(s);
  (void)di::isTaskNotification(s);
  (void)di::isStoppedNoiseNotification(s);
  (void)di::isTeammateMessage(s);
  (void)di::isLocalCmdOutput(s);
  (void)di::isLocalCmd(s);
  const std::string clean = di::cleanText(s);
  LL_FUZZ_CHECK(trimmed(clean), clean);
  (void)di::formatTaskNotification(s);
  (void)di::statusText(s);
  (void)di::statusEmoji(s);
  if (auto pretty = di::prettyJSON(s)) LL_FUZZ_CHECK(di::prettyJSON(*pretty).has_value(), *pretty);
  (void)di::looksLikeJSON(s);
  const std::string title = di::summarize(s);
  LL_FUZZ_CHECK(base::RuneCount(title) <= 81, title);
  LL_FUZZ_CHECK(title.find('\n') == std::string::npos, title);
  const std::string plain = di::stripTerminalEscapes(s);
  LL_FUZZ_CHECK(plain.size() <= s.size());
  return 0;
}
