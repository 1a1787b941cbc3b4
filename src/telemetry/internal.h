// Inner operations of the telemetry module, for its own sources, its tests and
// the fuzz targets. Other modules include telemetry/telemetry.h only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "telemetry/telemetry.h"

namespace telemetry {

// The forwarder's settings (defaults filled in), its User-Agent header, and
// the events Enqueue dropped because the queue was full.
const Config& ConfigOf(const Forwarder& f);
const std::string& UserAgent(const Forwarder& f);
std::size_t Dropped(const Forwarder& f);

// The pure parts of the forwarder.
std::string userAgentFor(std::string_view app_version, std::string_view platform);
std::string sanitizeURL(std::string_view url);  // "" means drop
std::string sanitizeName(std::string_view name);
std::string sanitizeLang(std::string_view lang);
bool containsPathSep(std::string_view s);
// The qualifying entries of a raw JSON object (at most 12), re-encoded as a
// JSON object; empty when none qualify.
std::string scrubData(std::string_view raw_object);
// The request body sent to the collector, or empty when the event is dropped.
std::string envelopeFor(const Config& cfg, const Inbound& in);

}  // namespace telemetry
