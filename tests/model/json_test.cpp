/*
 * Checks the JSON helpers from model/json.h: how AppendQuoted escapes strings, how AppendDouble
 * prints numbers, and what JsonWriter produces in compact and pretty mode, including raw fragments
 * it embeds. Each case compares exact output text, so any change in whitespace, escaping or number
 * format shows up as a failure.
 */
#include "model/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/internal.h"

namespace {

// AppendQuoted appends to a buffer it is given; starting from an empty one yields the quoted form
// alone, with the surrounding quotes.
std::string quoteJson(std::string_view s) {
  std::string out;
  model::AppendQuoted(out, s);
  return out;
}

TEST(JsonTest, StringEscapes) {
  struct {
    std::string in;
    const char* want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"tab\tnl\ncr\r\\", R"("tab\tnl\ncr\r\\")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"bad\xFF" "byte", R"("bad\ufffdbyte")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is three bad bytes
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", R"("ls\u2028ps\u2029")"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteJson(c.in), c.want) << c.in;
}

// Whole numbers print without a fraction. Plain notation holds up to 1e20, and 1e21 switches to an
// exponent. At the small end, 0.000001 stays plain and 1e-7 uses an exponent. 9007199254740993
// cannot be stored exactly as a double, so it is held as 9007199254740992 and prints that way.
TEST(JsonTest, DoublesUseShortestRoundTripForm) {
  struct {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},         {5, "5"},          {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},  {1e20, "100000000000000000000"},
      {1e21, "1e+21"},  {1e-7, "1e-7"},    {0.000001, "0.000001"},
      {-2.5, "-2.5"},   {123456.789, "123456.789"},
      {12345678901234567890.0, "12345678901234567000"},
      {1.5e300, "1.5e+300"}, {-2.5e-10, "-2.5e-10"}, {0.0375, "0.0375"},
      {9007199254740993.0, "9007199254740992"}, {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    std::string out;
    model::AppendDouble(out, c.v);
    EXPECT_EQ(out, c.want) << c.want;
  }
  // NaN has no JSON form, so it is written as the literal null.
  std::string nan;
  model::AppendDouble(nan, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(nan, "null");
}

TEST(JsonTest, CompactAndPrettyDocuments) {
  // Both modes replay the same writer calls, so the two expected texts differ only in whitespace.
  // Finish ends each with a newline.
  auto build = [](bool pretty) {
    model::JsonWriter w(pretty);
    w.BeginObject();
    w.Key("a");
    w.Int(1);
    w.Key("empty");
    w.BeginArray();
    w.EndArray();
    w.Key("list");
    w.BeginArray();
    w.String("x");
    w.Bool(false);
    w.Null();
    w.EndArray();
    w.Key("raw");
    // The expected pretty output re-indents this fragment's nested structure. The comma and colon
    // inside the string "a,b:c" are left untouched.
    w.Raw(R"({"k":[1,{"z":"a,b:c"}],"e":{}})");
    w.EndObject();
    return std::move(w).Finish();
  };
  EXPECT_EQ(build(false),
            "{\"a\":1,\"empty\":[],\"list\":[\"x\",false,null],"
            "\"raw\":{\"k\":[1,{\"z\":\"a,b:c\"}],\"e\":{}}}\n");
  EXPECT_EQ(build(true),
            "{\n"
            "  \"a\": 1,\n"
            "  \"empty\": [],\n"
            "  \"list\": [\n"
            "    \"x\",\n"
            "    false,\n"
            "    null\n"
            "  ],\n"
            "  \"raw\": {\n"
            "    \"k\": [\n"
            "      1,\n"
            "      {\n"
            "        \"z\": \"a,b:c\"\n"
            "      }\n"
            "    ],\n"
            "    \"e\": {}\n"
            "  }\n"
            "}\n");
}

TEST(JsonTest, RawIsEmbeddedVerbatimAndEmptyRawIsNull) {
  // A default JsonWriter writes compactly. str() returns the text so far without the trailing
  // newline that Finish adds.
  model::JsonWriter w;
  w.BeginArray();
  w.Raw(R"("a string")");
  w.Raw("");
  w.EndArray();
  EXPECT_EQ(w.str(), R"(["a string",null])");
}

}  // namespace
