// The statistics read of transcript lines, the way the scan reads them: each
// line through the Extractor (simdjson first, the lenient reader when simdjson
// refuses), dispatched to the session statistics, counted into the facets.
//
// Invariants: on a line that is valid JSON, the Extractor, in place with any
// padding bytes or on a copy, gives what the lenient reader alone gives (the
// simdjson reader may only refuse a line, never read it differently); every
// text field is valid UTF-8; the facets counted from the statistics' usage
// changes equal the facets counted on their own.
//
// FIXME: on a line that is not valid JSON the simdjson reader does not always
// refuse: it steps over members it does not read without checking them, so
// {"":"":},"requestId":"l"} gives a request id (the lenient reader gives
// nothing), and what it gives can depend on the bytes after the line. Only
// damaged lines are concerned; the agreement is checked on valid lines.
#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "elements/line_testing.h"
#include "elements/tolerant.h"
#include "facet/facet.h"
#include "fuzz_support.h"
#include "rawlog/rawlog.h"

namespace {

struct Readers {
  elements::Extractor scan;    // the scan's reader, feeding the statistics
  elements::Extractor padded;  // the same, in place
  elements::internal::TolerantReader tolerant;
  elements::internal::FastReader fast;
  simdjson::dom::parser validator;
};

// An exactly sized heap copy, so that a read past the line is caught.
std::unique_ptr<char[]> exactCopy(std::string_view s) {
  auto p = std::make_unique<char[]>(s.empty() ? 1 : s.size());
  std::copy(s.begin(), s.end(), p.get());
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Readers* r = new Readers();  // reused like the scan's per-thread reader
  FuzzedDataProvider fdp(data, size);
  const char pad = fdp.ConsumeIntegral<char>();
  const std::size_t first_subagent_line = fdp.ConsumeIntegralInRange<std::size_t>(0, 64);
  const std::string text = fdp.ConsumeRemainingBytesAsString();

  elements::Stats stats;
  facet::Counter counted;   // from the statistics' usage changes (the scan)
  facet::Counter separate;  // on its own
  elements::Stats sub_stats;

  std::size_t pos = 0;
  std::size_t index = 0;
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) lf = text.size();
    const std::string_view line(text.data() + pos, lf - pos);
    pos = lf + 1;
    const bool subagent = index++ >= first_subagent_line;

    auto exact = exactCopy(line);
    const std::string_view exact_line(exact.get(), line.size());
    const bool valid =
        r->validator.parse(line.data(), line.size(), true).error() == simdjson::SUCCESS;
    const elements::Line tol = r->tolerant.Read(exact_line);
    LL_FUZZ_CHECK(elements_test::AllValidUTF8(tol), elements_test::Describe(tol));

    std::string buf(line);
    buf.append(rawlog::kLinePadding, pad);
    const elements::Line in_place =
        r->padded.ExtractPadded(std::string_view(buf.data(), line.size()), rawlog::kLinePadding);
    LL_FUZZ_CHECK(!valid || elements_test::Same(in_place, tol),
                  "in place: " + elements_test::Describe(in_place) +
                      "\ntolerant: " + elements_test::Describe(tol));

    elements::Line fast;
    if (line.size() <= elements::internal::kMaxFastLine &&
        r->fast.Read(buf.data(), line.size(), buf.size(), fast)) {
      LL_FUZZ_CHECK(!valid || elements_test::Same(fast, tol),
                    "fast:     " + elements_test::Describe(fast) +
                        "\ntolerant: " + elements_test::Describe(tol));
    }

    const elements::Line l = r->scan.Extract(exact_line);
    LL_FUZZ_CHECK(
        !valid || elements_test::Same(l, tol),
        "Extract:  " + elements_test::Describe(l) + "\ntolerant: " + elements_test::Describe(tol));
    elements::Stats& s = subagent ? sub_stats : stats;
    s.Dispatch(l);
    const elements::Transcript from =
        subagent ? elements::Transcript::kSubagent : elements::Transcript::kMain;
    counted.AddCounted(l, from, s.LastUsageChange());
    separate.AddExtracted(l, from);
  }

  LL_FUZZ_CHECK(counted.Items() == separate.Items());
  for (const elements::Stats* s : {&stats, &sub_stats}) {
    (void)s->RepoCWD("fallback");
    (void)s->Branch();
    (void)s->DurationMs();
    (void)s->Models();
    LL_FUZZ_CHECK(elements_test::ValidUTF8(s->Title()), s->Title());
    const double cost = s->CostUSD();
    LL_FUZZ_CHECK(!std::isnan(cost));
  }
  return 0;
}
