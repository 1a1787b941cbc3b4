// Inner operations of the annotations module, for its own sources and its
// tests: the file format. Other modules include annotations/annotations.h only.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/model.h"

namespace annotations {

// The file's text for a map of annotations: keys ascending, two-space
// indentation, HTML-sensitive characters escaped, no trailing newline.
std::string Encode(const std::map<std::string, model::Annotation>& data);
// Decodes the file's text; "null" is an empty map.
base::Result<std::map<std::string, model::Annotation>> Decode(std::string_view text);

}  // namespace annotations
