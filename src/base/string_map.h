// Hash maps keyed by std::string that are searched with a std::string_view,
// so that looking a field of a line up allocates nothing, and a helper that
// remembers the last element found, for runs of lines that repeat one key.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace base {

// Hashing that lets maps keyed by std::string be searched with a string_view,
// so that looking a line's field up allocates nothing.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;
using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

// A remembered element of a map, so that a run of lines repeating one key
// skips the hash lookup. Elements of unordered maps stay in place until
// erased; a copy forgets the element, which belongs to the source's map.
template <class Entry>
class LastEntry {
 public:
  LastEntry() = default;
  LastEntry(const LastEntry&) {}
  LastEntry& operator=(const LastEntry&) {
    entry_ = nullptr;
    return *this;
  }
  // The remembered element when its key is `key`, else nullptr.
  Entry* Find(std::string_view key) const {
    return entry_ != nullptr && std::string_view(keyOf(*entry_)) == key ? entry_ : nullptr;
  }
  void Remember(Entry& e) { entry_ = &e; }

 private:
  template <class K, class V>
  static const K& keyOf(const std::pair<const K, V>& e) {
    return e.first;
  }
  static const std::string& keyOf(const std::string& e) { return e; }
  Entry* entry_ = nullptr;
};

// The element of `map` under `key`, added with a value-initialised count when
// missing. `last` remembers it, so that a run of lines repeating one key
// skips the hash lookup. `map` must look keys up by std::string_view.
template <class Map>
typename Map::value_type& FindOrAdd(Map& map, LastEntry<typename Map::value_type>& last,
                                    std::string_view key) {
  if (auto* e = last.Find(key)) return *e;
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), typename Map::mapped_type{}).first;
  last.Remember(*it);
  return *it;
}

}  // namespace base
