// The annotation file loader and the patch decoder over arbitrary bytes. The
// input is a file's text and, after the first NUL byte, a request body.
//
// Invariants: a text that decodes encodes to a fixed point of decode+encode
// that is valid JSON; a store opened on the text holds what Decode gives (or,
// for a text that does not decode, starts empty with the file set aside);
// after a change, a store opened again on its saved file holds the same
// entries (ids with invalid UTF-8 come back with U+FFFD in its place).
#include "annotations/annotations.h"

#include <simdjson.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "annotations/internal.h"
#include "fuzz_support.h"

namespace {

using Map = std::map<std::string, model::Annotation>;

std::string encodeAll(annotations::Store& s) {
  auto all = s.All();
  return annotations::Encode(Map(all.begin(), all.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::ScratchDir* dir = new fuzz::ScratchDir();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = in.find('\0');
  const std::string_view text = in.substr(0, nul);
  const std::string_view body =
      nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  base::Result<Map> decoded = annotations::Decode(text);
  if (decoded) {
    const std::string enc = annotations::Encode(*decoded);
    simdjson::dom::parser p;
    LL_FUZZ_CHECK(p.parse(enc).error() == simdjson::SUCCESS, enc);
    base::Result<Map> again = annotations::Decode(enc);
    LL_FUZZ_CHECK(again.has_value(), enc);
    LL_FUZZ_CHECK(annotations::Encode(*again) == enc, enc);
  }

  const std::string path = dir->Write("annotations.json", text);
  std::filesystem::remove(path + ".corrupt");
  auto store = annotations::JSONStore::New(path);
  if (decoded) {
    LL_FUZZ_CHECK(encodeAll(*store) == annotations::Encode(*decoded));
  } else {
    LL_FUZZ_CHECK(store->All().empty());
    LL_FUZZ_CHECK(std::filesystem::exists(path + ".corrupt") && !std::filesystem::exists(path));
  }

  base::Result<model::AnnotationPatch> patch = annotations::DecodePatch(body);
  if (!patch) return 0;
  const std::string id(body.substr(0, std::min<std::size_t>(body.size(), 8)));
  base::Result<model::Annotation> set = store->Set(id, *patch);
  LL_FUZZ_CHECK(set.has_value(), set.error().message());
  const std::string saved = encodeAll(*store);
  auto reopened = annotations::JSONStore::New(path);
  // Compared as decoded: an id with invalid UTF-8 is kept as given in memory
  // and written with U+FFFD, so after a reload it is that U+FFFD text.
  const std::string loaded = encodeAll(*reopened);
  base::Result<Map> saved_decoded = annotations::Decode(saved);
  LL_FUZZ_CHECK(saved_decoded.has_value(), saved);
  LL_FUZZ_CHECK(loaded == annotations::Encode(*saved_decoded),
                "saved:\n" + saved + "\nloaded:\n" + loaded);
  return 0;
}
