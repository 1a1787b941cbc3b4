// The JSON writer driven by arbitrary well-nested calls (keys and strings of
// any bytes, any double, times in any zone, raw JSON values): the compact and
// the indented document both parse, and hold exactly what was written
// (strings with invalid bytes as U+FFFD, non-finite doubles as null, times
// that read back as the same instant and zone, raw values unchanged); nothing
// HTML-sensitive appears outside raw values.
#include <fuzzer/FuzzedDataProvider.h>
#include <simdjson.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "fuzz_support.h"
#include "model/json.h"
#include "rawlog/rawlog.h"

namespace {

// What was written, to compare with what parses back.
struct Value {
  // Nothing in Value is set by the writer; the fuzzer fills it in to say what the parsed document
  // must hold. kNull is also what a non-finite double, an empty raw value and a raw value that
  // simdjson refuses are recorded as.
  enum class Kind { kNull, kBool, kInt, kDouble, kString, kTime, kRaw, kArray, kObject };
  Kind kind = Kind::kNull;
  bool b = false;
  std::int64_t i = 0;
  double d = 0;
  std::string s;  // string value, time text, or raw value's minified form
  base::Time t;
  // Only objects fill this: keys[k] belongs to members[k], and both are in write order.
  std::vector<std::string> keys;  // of an object's members
  std::vector<Value> members;
};

// One parser is reused for raw values. Any element it returns is only valid until its next parse.
simdjson::dom::parser& rawParser() {
  static simdjson::dom::parser p;
  return p;
}

// Walks the recorded value and the parsed element side by side. `where` builds a path such as
// $[0].{2} for failure messages; each level appends its step before recursing and cuts it off
// afterwards.
void expectSame(const Value& v, simdjson::dom::element e, std::string& where) {
  using K = Value::Kind;
  switch (v.kind) {
    case K::kNull:
      LL_FUZZ_CHECK(e.is_null(), where);
      break;
    case K::kBool:
      LL_FUZZ_CHECK(e.is_bool() && e.get_bool().value() == v.b, where);
      break;
    case K::kInt:
      LL_FUZZ_CHECK(e.is_int64() && e.get_int64().value() == v.i, where);
      break;
    case K::kDouble: {
      double got = 0;
      // A double with no fraction, such as 3.0, can come back as an int64 or, above the int64
      // range, as a uint64.
      if (e.is_int64()) {
        got = static_cast<double>(e.get_int64().value());
      } else if (e.is_uint64()) {
        got = static_cast<double>(e.get_uint64().value());
      } else {
        LL_FUZZ_CHECK(e.is_double(), where);
        got = e.get_double().value();
      }
      // Exact equality, so the written text must read back as the same double; -0 and 0 compare
      // equal.
      LL_FUZZ_CHECK(got == v.d, where + " double " + std::to_string(v.d));
      break;
    }
    case K::kString:
      LL_FUZZ_CHECK(e.is_string() && e.get_string().value() == v.s, where);
      break;
    case K::kTime: {
      LL_FUZZ_CHECK(e.is_string() && e.get_string().value() == v.s, where);
      base::Time back = rawlog::ParseTime(v.s);
      LL_FUZZ_CHECK(back == v.t && back.Offset() == v.t.Offset(), v.s);
      break;
    }
    case K::kRaw:
      // Both sides are simdjson's minified form, so whitespace inside the raw input does not
      // matter.
      LL_FUZZ_CHECK(simdjson::to_string(e) == v.s, where);
      break;
    case K::kArray: {
      LL_FUZZ_CHECK(e.is_array(), where);
      std::size_t k = 0;
      const simdjson::dom::array arr = e.get_array().value();
      for (simdjson::dom::element x : arr) {
        // This check comes before members[k] is read, so an extra parsed element fails the check
        // instead of indexing out of range.
        LL_FUZZ_CHECK(k < v.members.size(), where);
        where += "[" + std::to_string(k) + "]";
        expectSame(v.members[k++], x, where);
        where.resize(where.rfind('['));
      }
      LL_FUZZ_CHECK(k == v.members.size(), where);
      break;
    }
    case K::kObject: {
      LL_FUZZ_CHECK(e.is_object(), where);
      std::size_t k = 0;
      const simdjson::dom::object obj = e.get_object().value();
      for (simdjson::dom::key_value_pair kv : obj) {
        LL_FUZZ_CHECK(k < v.members.size(), where);
        // Keys are compared by position rather than by lookup, so order matters and a key that
        // repeats is checked each time.
        LL_FUZZ_CHECK(kv.key == v.keys[k], where);
        where += ".{" + std::to_string(k) + "}";
        expectSame(v.members[k++], kv.value, where);
        where.resize(where.rfind(".{"));
      }
      LL_FUZZ_CHECK(k == v.members.size(), where);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  model::JsonWriter compact(false), pretty(true);
  auto both = [&](auto&& f) {
    f(compact);
    f(pretty);
  };

  Value root;
  root.kind = Value::Kind::kArray;
  // A stack of the open containers, innermost last. The root is never popped by op 10 (see the
  // size check).
  std::vector<Value*> open{&root};
  both([](model::JsonWriter& w) { w.BeginArray(); });
  bool raw_used = false;

  for (int ops = 0; ops < 200 && fdp.remaining_bytes() > 0; ++ops) {
    Value* top = open.back();
    const int op = fdp.ConsumeIntegralInRange(0, 10);
    if (op == 10) {  // close the innermost container
      if (open.size() == 1) continue;
      open.pop_back();
      if (top->kind == Value::Kind::kArray) {
        both([](model::JsonWriter& w) { w.EndArray(); });
      } else {
        both([](model::JsonWriter& w) { w.EndObject(); });
      }
      continue;
    }
    std::string key;
    if (top->kind == Value::Kind::kObject) {
      // The raw bytes go to the writer, but the record holds the repaired text, since invalid
      // bytes are expected back as U+FFFD.
      key = fdp.ConsumeRandomLengthString(40);
      both([&](model::JsonWriter& w) { w.Key(key); });
      key = base::ToValidUTF8(key);
    }
    Value v;
    switch (op) {
      case 0:
      case 1:
        // The size includes the root: with the root and 11 nested containers open, a new container
        // request writes null instead.
        if (open.size() >= 12) {
          both([](model::JsonWriter& w) { w.Null(); });
          break;
        }
        v.kind = op == 0 ? Value::Kind::kArray : Value::Kind::kObject;
        both([&](model::JsonWriter& w) { op == 0 ? w.BeginArray() : w.BeginObject(); });
        break;
      case 2: {
        std::string s = fdp.ConsumeRandomLengthString(200);
        both([&](model::JsonWriter& w) { w.String(s); });
        v.kind = Value::Kind::kString;
        v.s = base::ToValidUTF8(s);
        break;
      }
      case 3:
        v.kind = Value::Kind::kInt;
        v.i = fdp.ConsumeIntegral<std::int64_t>();
        both([&](model::JsonWriter& w) { w.Int(v.i); });
        break;
      case 4: {
        // Any 64 bits, so NaN, infinities and subnormals all occur. A non-finite value stays
        // kNull.
        double d = std::bit_cast<double>(fdp.ConsumeIntegral<std::uint64_t>());
        both([&](model::JsonWriter& w) { w.Double(d); });
        if (std::isfinite(d)) {
          v.kind = Value::Kind::kDouble;
          v.d = d;
        }
        break;
      }
      case 5:
        v.kind = Value::Kind::kBool;
        v.b = fdp.ConsumeBool();
        both([&](model::JsonWriter& w) { w.Bool(v.b); });
        break;
      case 6:
        both([](model::JsonWriter& w) { w.Null(); });
        break;
      case 7: {
        // Years 1 to 9999, any zone offset in whole minutes within a day.
        std::int64_t sec = fdp.ConsumeIntegralInRange<std::int64_t>(base::Time::kZeroUnix + 86400,
                                                                    253402300799 - 86400);
        auto nsec = fdp.ConsumeIntegralInRange<std::int32_t>(0, 999999999);
        // The offset is in seconds: -1439 to 1439 minutes times 60, so 330 gives 19800.
        auto off = fdp.ConsumeIntegralInRange<std::int32_t>(-1439, 1439) * 60;
        v.kind = Value::Kind::kTime;
        v.t = base::Time::FromUnix(sec, nsec, off);
        v.s = v.t.RFC3339();
        both([&](model::JsonWriter& w) { w.Time(v.t); });
        break;
      }
      case 8:
      case 9: {
        std::string raw = fdp.ConsumeRandomLengthString(200);
        // An empty raw value is recorded as kNull, so the writer must emit null for it.
        if (raw.empty()) {
          both([](model::JsonWriter& w) { w.Raw(""); });
          break;
        }
        auto parsed = rawParser().parse(raw);
        // The text that was refused never reaches the writer; a null stands in its place in both
        // the writer and the record.
        if (parsed.error() != simdjson::SUCCESS) {
          both([](model::JsonWriter& w) { w.Null(); });
          break;
        }
        v.kind = Value::Kind::kRaw;
        // The text is taken now, before the next rawParser() parse invalidates this element.
        v.s = simdjson::to_string(parsed.value());
        // A raw value may hold <, > or & verbatim, so this turns off the HTML check.
        raw_used = true;
        both([&](model::JsonWriter& w) { w.Raw(raw); });
        break;
      }
    }
    // The key is pushed even when the value is null, so keys and members stay aligned.
    if (top->kind == Value::Kind::kObject) top->keys.push_back(std::move(key));
    // Only the innermost open container is appended to. Pointers in `open` are to the last member
    // of each container, and those are never moved by a reallocation while they are open.
    top->members.push_back(std::move(v));
    Value* added = &top->members.back();
    if (added->kind == Value::Kind::kArray || added->kind == Value::Kind::kObject) {
      open.push_back(added);
    }
  }
  // Closes the containers still open when the ops or the bytes run out, so both documents always
  // end well nested.
  while (open.size() > 1) {
    Value* top = open.back();
    open.pop_back();
    if (top->kind == Value::Kind::kArray) {
      both([](model::JsonWriter& w) { w.EndArray(); });
    } else {
      both([](model::JsonWriter& w) { w.EndObject(); });
    }
  }
  both([](model::JsonWriter& w) { w.EndArray(); });

  for (model::JsonWriter* w : {&compact, &pretty}) {
    // Finish takes the writer as an rvalue, so each writer is finished exactly once.
    const std::string doc = std::move(*w).Finish();
    LL_FUZZ_CHECK(!doc.empty() && doc.back() == '\n', doc);
    if (!raw_used) {
      LL_FUZZ_CHECK(doc.find_first_of("<>&") == std::string::npos, doc);
      LL_FUZZ_CHECK(
          doc.find("\u2028") == std::string::npos && doc.find("\u2029") == std::string::npos, doc);
    }
    simdjson::dom::parser parser;
    // A double such as 1e20 is written as 21 digits, which simdjson refuses as an integer; adding
    // ".0" makes it parse as a double.
    auto parsed = parser.parse(fuzz::WidenBigIntegers(doc));
    LL_FUZZ_CHECK(parsed.error() == simdjson::SUCCESS,
                  std::string(simdjson::error_message(parsed.error())) + "\n" + doc);
    std::string where = "$";
    expectSame(root, parsed.value(), where);
  }
  return 0;
}
