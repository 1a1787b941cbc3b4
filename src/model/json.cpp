/*
 * Builds JSON text into one string. Each value call first runs beforeValue, which writes the comma
 * and, when pretty, a newline indented by the number of open containers. Key writes its own
 * separator and then sets after_key_, so the value after it skips that step. stack_ holds one
 * Level per open container; its `first` flag tells both whether a comma is due and, on close,
 * whether the container stayed empty. Callers must pair each Begin with its End and put a Key
 * before every object member. Finish is called once on an rvalue; AppendQuoted, AppendDouble and
 * AppendIndented do the escaping, number layout and re-indenting.
 */
#include "model/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "model/internal.h"

namespace model {

void JsonWriter::indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

void JsonWriter::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& l = stack_.back();
  if (!l.first) out_ += ',';
  l.first = false;
  // Depth is the stack size, so a member of the outermost container gets two spaces and one nested
  // a level deeper gets four.
  if (pretty_) indent(stack_.size());
}

void JsonWriter::BeginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back({});
}

// Needs an open container. `first` is read before the pop; a container that is still `first` got
// no members, so it closes on the same line as "{}" or "[]". A non-empty one closes at the
// parent's indent.
void JsonWriter::endContainer(char close) {
  bool empty = stack_.back().first;
  stack_.pop_back();
  if (pretty_ && !empty) indent(stack_.size());
  out_ += close;
}

void JsonWriter::EndObject() { endContainer('}'); }

void JsonWriter::BeginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({});
}

void JsonWriter::EndArray() { endContainer(']'); }

void JsonWriter::Key(std::string_view key) {
  beforeValue();
  AppendQuoted(out_, key);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::String(std::string_view s) {
  beforeValue();
  AppendQuoted(out_, s);
}

void JsonWriter::Int(std::int64_t v) {
  beforeValue();
  char buf[24];
  // 24 bytes hold any int64, the sign included (at most 20 characters).
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::Double(double v) {
  beforeValue();
  AppendDouble(out_, v);
}

void JsonWriter::Bool(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void JsonWriter::Null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::Time(const base::Time& t) {
  beforeValue();
  out_ += '"';
  out_ += t.RFC3339();
  out_ += '"';
}

void JsonWriter::Raw(std::string_view json) {
  beforeValue();
  if (json.empty()) {
    out_ += "null";
  } else if (pretty_) {
    // Re-indenting at the current depth lines the embedded value up with the writer's own output.
    AppendIndented(out_, json, stack_.size());
  } else {
    out_ += json;
  }
}

// Being &&-qualified, it is called as std::move(w).Finish(), and out_ is moved out.
std::string JsonWriter::Finish() && {
  out_ += '\n';
  return std::move(out_);
}

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  std::size_t start = 0;
  // Runs of bytes that need no escape are copied in one append, from `start` up to the byte being
  // escaped.
  auto flush = [&](std::size_t end) { out.append(s.data() + start, end - start); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        ++i;
        continue;
      }
      flush(i);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      ++i;
      start = i;
      continue;
    }
    base::Rune r = base::DecodeRune(s, i);
    // Only a replacement result of size 1 is escaped; longer sequences go through unchanged.
    if (r.value == base::kReplacementChar && r.size == 1) {
      flush(i);
      out += "\\ufffd";
      ++i;
      start = i;
      continue;
    }
    if (r.value == 0x2028 || r.value == 0x2029) {
      flush(i);
      out += r.value == 0x2028 ? "\\u2028" : "\\u2029";
      i += static_cast<std::size_t>(r.size);
      start = i;
      continue;
    }
    i += static_cast<std::size_t>(r.size);
  }
  flush(i);
  out += '"';
}

void AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    // JSON has no spelling for these; null keeps the document valid.
    out += "null";
    return;
  }
  // The shortest digits that read back as v, then laid out the way Go writes
  // JSON numbers: plain decimals between 1e-6 and 1e21, exponent form outside.
  char buf[64];
  // Scientific form without a precision gives the shortest digits that read back as v, for example
  // 1234.5 becomes "1.2345e+03".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool neg = sci.front() == '-';
  if (neg) sci.remove_prefix(1);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent text after 'e' ("+03" in the example) is read as 3.
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  double a = std::fabs(v);
  if (neg) out += '-';
  // Example: 1e21 gives digits "1" and exp 21, written "1e+21".
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int ax = exp < 0 ? -exp : exp;
    if (ax < 10) out += '0';  // Go writes two exponent digits at least...
    out += std::to_string(ax);
    // ...except that it drops the leading zero of a negative one-digit
    // exponent: 1e-07 is written 1e-7.
    if (exp < 0 && ax < 10) out.erase(out.size() - 2, 1);
    return;
  }
  // Zero, with the sign already written, so -0.0 comes out as "-0".
  if (digits == "0") {
    out += '0';
    return;
  }
  // Examples: 0.00123 has digits "123" and exp -3, so point is -2 and gives "0.00123". 1200 has
  // "12" and exp 3, so point is 4 and gives "1200". 12.5 has "125" and exp 1, so point is 2 and
  // gives "12.5".
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
}

void AppendIndented(std::string& out, std::string_view json, std::size_t depth) {
  // Tokens are copied as they are; only white space between them changes.
  auto nl = [&](std::size_t d) {
    out += '\n';
    out.append(d * 2, ' ');
  };
  std::size_t d = depth;
  // The newline after an opening bracket is held back until a member appears, so empty containers
  // stay "{}" and "[]".
  bool open = false;  // just after [ or {
  for (std::size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    switch (c) {
      case ' ': case '\t': case '\n': case '\r':
        continue;
      case '"': {
        if (open) nl(d), open = false;
        std::size_t j = i + 1;
        while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
        // An unterminated string is cut off at the last byte of the text.
        j = std::min(j, json.size() - 1);
        out.append(json.substr(i, j - i + 1));
        i = j;
        continue;
      }
      case '{': case '[':
        if (open) nl(d);
        out += c;
        ++d;
        open = true;
        continue;
      case '}': case ']':
        // The depth drops first, so the closing bracket sits at the parent's indent.
        --d;
        if (!open) nl(d);
        open = false;
        out += c;
        continue;
      case ',':
        out += ',';
        nl(d);
        continue;
      case ':':
        out += ": ";
        continue;
      default:
        if (open) nl(d), open = false;
        out += c;
    }
  }
}

}  // namespace model
