// The telemetry forwarder: pure checks that clean an event and build the
// collector's request body, and one sender thread that posts the bodies with
// a reused libcurl handle. Every failure drops the one event, silently.

#include "telemetry/telemetry.h"

#include <curl/curl.h>

#include <cstdint>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <simdjson.h>

#include "model/json.h"
#include "telemetry/internal.h"

namespace telemetry {
namespace {

namespace od = simdjson::ondemand;

constexpr long kExchangeTimeoutMs = 4000;  // the whole exchange of one event
constexpr std::size_t kMaxDataEntries = 12;
constexpr std::size_t kMaxDataKeyBytes = 64;
constexpr std::size_t kMaxDataTextBytes = 64;

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ---- JSON reading ----

// Each reader leaves `out` unchanged for a JSON null and fails on another type.
simdjson::error_code readString(od::value v, std::string& out) {
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return e;
  if (is_null) return simdjson::SUCCESS;
  std::string_view s;
  if (auto e = v.get_string().get(s)) return e;
  out.assign(s);
  return simdjson::SUCCESS;
}

// The text of a JSON object value as it was sent.
simdjson::error_code readRawObject(od::value v, std::string& out) {
  bool is_null = false;
  if (auto e = v.is_null().get(is_null)) return e;
  if (is_null) return simdjson::SUCCESS;
  od::object obj;
  if (auto e = v.get_object().get(obj)) return e;
  std::string_view raw;
  if (auto e = obj.raw_json().get(raw)) return e;
  out.assign(raw);
  return simdjson::SUCCESS;
}

// Whether the document ends after its root value (white space aside).
bool atEnd(od::document& doc) {
  const char* rest = nullptr;
  return doc.current_location().get(rest) != simdjson::SUCCESS;
}

base::Error jsonError(simdjson::error_code e) {
  return base::Error::Invalid(std::string("telemetry event: ") + simdjson::error_message(e));
}

// ---- Scrubbing ----

// One entry of the event's data, as decoded.
struct DataEntry {
  enum class Kind { kDrop, kBool, kNumber, kText };
  std::string key;
  Kind kind = Kind::kDrop;
  bool flag = false;
  double number = 0;
  std::string text;
};

// Reads an entry's value; values that are never forwarded become kDrop.
simdjson::error_code readDataValue(od::value v, DataEntry& entry) {
  od::json_type type;
  if (auto e = v.type().get(type)) return e;
  entry.kind = DataEntry::Kind::kDrop;
  switch (type) {
    case od::json_type::boolean:
      if (auto e = v.get_bool().get(entry.flag)) return e;
      entry.kind = DataEntry::Kind::kBool;
      break;
    case od::json_type::number:
      // Numbers travel as doubles; one out of that range is not forwarded.
      if (v.get_double().get(entry.number) == simdjson::SUCCESS) {
        entry.kind = DataEntry::Kind::kNumber;
      }
      break;
    case od::json_type::string: {
      std::string_view s;
      if (auto e = v.get_string().get(s)) return e;
      if (s.size() <= kMaxDataTextBytes && !containsPathSep(s)) {
        entry.text.assign(s);
        entry.kind = DataEntry::Kind::kText;
      }
      break;
    }
    default:  // objects, lists and null are not forwarded
      break;
  }
  return simdjson::SUCCESS;
}

// The entries of the object in the order of their first appearance; a
// repeated key keeps its last value.
bool readDataEntries(std::string_view raw_object, std::vector<DataEntry>& entries) {
  simdjson::padded_string padded(raw_object);
  od::parser parser;
  od::document doc;
  od::object obj;
  if (parser.iterate(padded).get(doc) || doc.get_object().get(obj)) return false;
  std::unordered_map<std::string, std::size_t> position;
  for (auto field : obj) {
    DataEntry entry;
    std::string_view key;
    od::value value;
    if (field.unescaped_key().get(key) || field.value().get(value)) return false;
    entry.key.assign(key);
    if (readDataValue(value, entry)) return false;
    auto [it, added] = position.emplace(entry.key, entries.size());
    if (added) {
      entries.push_back(std::move(entry));
    } else {
      entries[it->second] = std::move(entry);
    }
  }
  return atEnd(doc);
}

}  // namespace

// ---- Pure checks ----

std::string userAgentFor(std::string_view app_version, std::string_view platform) {
  std::string_view system = "X11; Linux x86_64";
  if (platform == "win32") {
    system = "Windows NT 10.0; Win64; x64";
  } else if (platform == "darwin") {
    system = "Macintosh; Intel Mac OS X 10_15_7";
  }
  std::string ua = "Mozilla/5.0 (";
  ua += system;
  ua += ") lgl-extension/";
  ua += app_version.empty() ? std::string_view("0") : app_version;
  return ua;
}

// "/" followed by at most 48 of [A-Za-z0-9/_-].
std::string sanitizeURL(std::string_view url) {
  if (url.empty()) return "/";
  if (url.size() > 49 || url[0] != '/') return "";
  for (char c : url.substr(1)) {
    if (!isLower(c) && !isUpper(c) && !isDigit(c) && c != '/' && c != '_' && c != '-') return "";
  }
  return std::string(url);
}

// A lower-case letter followed by at most 40 of [a-z0-9_.].
std::string sanitizeName(std::string_view name) {
  if (name.empty() || name.size() > 41 || !isLower(name[0])) return "";
  for (char c : name.substr(1)) {
    if (!isLower(c) && !isDigit(c) && c != '_' && c != '.') return "";
  }
  return std::string(name);
}

// Two lower-case letters, optionally followed by "-" and two letters.
std::string sanitizeLang(std::string_view lang) {
  if (lang.size() != 2 && lang.size() != 5) return "";
  if (!isLower(lang[0]) || !isLower(lang[1])) return "";
  if (lang.size() == 5) {
    bool region = lang[2] == '-' && (isLower(lang[3]) || isUpper(lang[3])) &&
                  (isLower(lang[4]) || isUpper(lang[4]));
    if (!region) return "";
  }
  return std::string(lang);
}

bool containsPathSep(std::string_view s) {
  return s.find_first_of("/\\") != std::string_view::npos;
}

std::string scrubData(std::string_view raw_object) {
  if (raw_object.empty()) return "";
  std::vector<DataEntry> entries;
  if (!readDataEntries(raw_object, entries)) return "";
  // The first qualifying entries in the sender's order, written with their
  // keys ascending like every map the program writes.
  std::map<std::string_view, const DataEntry*> kept;
  for (const DataEntry& e : entries) {
    if (kept.size() == kMaxDataEntries) break;
    if (e.kind == DataEntry::Kind::kDrop || e.key.size() > kMaxDataKeyBytes) continue;
    kept.emplace(e.key, &e);
  }
  if (kept.empty()) return "";
  model::JsonWriter w;
  w.BeginObject();
  for (const auto& [key, e] : kept) {
    w.Key(key);
    switch (e->kind) {
      case DataEntry::Kind::kBool: w.Bool(e->flag); break;
      case DataEntry::Kind::kNumber: w.Double(e->number); break;
      case DataEntry::Kind::kText: w.String(e->text); break;
      case DataEntry::Kind::kDrop: break;
    }
  }
  w.EndObject();
  return w.str();
}

std::string envelopeFor(const Config& cfg, const Inbound& in) {
  std::string url = sanitizeURL(in.url);
  if (url.empty()) return "";
  std::string language = sanitizeLang(in.locale);
  std::string name;
  std::string data;
  if (in.kind == "event") {
    name = sanitizeName(in.name);
    if (name.empty()) return "";
    data = scrubData(in.data);
  }
  model::JsonWriter w;
  w.BeginObject();
  w.Key("type");
  w.String("event");
  w.Key("payload");
  w.BeginObject();
  w.Key("website");
  w.String(cfg.website_id);
  w.Key("hostname");
  w.String("plugin");
  w.Key("url");
  w.String(url);
  auto optional = [&w](std::string_view key, const std::string& value) {
    if (value.empty()) return;
    w.Key(key);
    w.String(value);
  };
  optional("language", language);
  optional("tag", cfg.app_version);
  optional("id", cfg.machine_id);
  optional("name", name);
  if (!data.empty()) {
    w.Key("data");
    w.Raw(data);
  }
  w.EndObject();
  w.EndObject();
  return w.str();
}

base::Result<Inbound> DecodeInbound(std::string_view json) {
  simdjson::padded_string padded(json);
  od::parser parser;
  od::document doc;
  od::object obj;
  if (auto e = parser.iterate(padded).get(doc)) return jsonError(e);
  if (auto e = doc.get_object().get(obj)) return jsonError(e);
  Inbound in;
  for (auto field : obj) {
    std::string_view key;
    od::value value;
    if (auto e = field.unescaped_key().get(key)) return jsonError(e);
    if (auto e = field.value().get(value)) return jsonError(e);
    simdjson::error_code e = simdjson::SUCCESS;
    if (key == "kind") {
      e = readString(value, in.kind);
    } else if (key == "url") {
      e = readString(value, in.url);
    } else if (key == "name") {
      e = readString(value, in.name);
    } else if (key == "locale") {
      e = readString(value, in.locale);
    } else if (key == "data") {
      in.data.clear();
      e = readRawObject(value, in.data);
    }
    if (e) return jsonError(e);
  }
  if (!atEnd(doc)) return base::Error::Invalid("telemetry event: content after the JSON value");
  return in;
}

// ---- Forwarder ----

struct Forwarder::Client {
  struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, ListDeleter> headers;
};

namespace {

Config withDefaults(Config cfg) {
  if (cfg.host.empty()) cfg.host = kDefaultHost;
  if (cfg.website_id.empty()) cfg.website_id = kDefaultWebsiteID;
  return cfg;
}

// Reply bodies are not looked at.
size_t discardBody(char*, size_t size, size_t nmemb, void*) { return size * nmemb; }

}  // namespace

Forwarder::Forwarder(Config cfg)
    : cfg_(withDefaults(std::move(cfg))),
      user_agent_(userAgentFor(cfg_.app_version, cfg_.platform)),
      client_(std::make_unique<Client>()) {
  client_->curl.reset(curl_easy_init());
  CURL* c = client_->curl.get();
  if (c == nullptr) return;  // every event is then dropped
  // "Expect:" keeps libcurl from waiting for a "100 Continue" on larger bodies.
  for (const char* line : {"Content-Type: application/json", "Expect:"}) {
    curl_slist* grown = curl_slist_append(client_->headers.get(), line);
    if (grown == nullptr) {
      client_->curl.reset();
      return;
    }
    if (!client_->headers) client_->headers.reset(grown);
  }
  std::string url = cfg_.host + "/api/send";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, client_->headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent_.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kExchangeTimeoutMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kExchangeTimeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Like the usual proxy rules: the local machine is never reached by proxy.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardBody);
  // Lets the destructor cut an exchange short instead of waiting its time-out.
  curl_xferinfo_callback on_progress = [](void* self, curl_off_t, curl_off_t, curl_off_t,
                                          curl_off_t) -> int {
    Forwarder* f = static_cast<Forwarder*>(self);
    std::lock_guard lock(f->mu_);
    return f->stopping_ ? 1 : 0;
  };
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
}

std::unique_ptr<Forwarder> Forwarder::New(Config cfg) {
  if (!cfg.enabled) return nullptr;
  static std::once_flag curl_init;
  std::call_once(curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<Forwarder> f(new Forwarder(std::move(cfg)));
  try {
    f->thread_ = std::thread([p = f.get()] { p->loop(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return f;
}

Forwarder::~Forwarder() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Forwarder::Enqueue(Inbound in) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || queue_.size() >= kQueueCapacity) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    queue_.push_back(std::move(in));
  }
  cv_.notify_one();
}

void Forwarder::loop() {
  for (;;) {
    Inbound in;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      in = std::move(queue_.front());
      queue_.pop_front();
    }
    send(in);
  }
}

void Forwarder::send(const Inbound& in) {
  CURL* c = client_->curl.get();
  if (c == nullptr) return;
  std::string body = envelopeFor(cfg_, in);
  if (body.empty()) return;
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  (void)curl_easy_perform(c);  // failures and replies alike end here
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
}

const Config& ConfigOf(const Forwarder& f) { return f.cfg_; }

const std::string& UserAgent(const Forwarder& f) { return f.user_agent_; }

std::size_t Dropped(const Forwarder& f) { return f.dropped_.load(std::memory_order_relaxed); }

}  // namespace telemetry
