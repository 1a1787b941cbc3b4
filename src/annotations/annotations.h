// Stars, tags and notes per session, kept in memory and saved whole to one
// JSON file (annotations.json in the data folder) after every change, by
// writing a temporary file and renaming it over the old one.
//
// Thread contract: safe from any thread; mu_ serialises reads, changes and the
// file write of each change.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "base/thread_annotations.h"
#include "model/model.h"

namespace annotations {

class Store {
 public:
  virtual ~Store() = default;
  virtual std::unordered_map<std::string, model::Annotation> All() = 0;
  // Merges the patch into the entry (creating it), stamps updatedAt, saves.
  // Returns the merged entry, or the save's error (the change stays in memory
  // and goes out with the next successful save).
  virtual base::Result<model::Annotation> Set(const std::string& id,
                                              const model::AnnotationPatch& patch) = 0;
};

class JSONStore final : public Store {
 public:
  // Never fails: a missing file is an empty store; a file that does not decode
  // is renamed to "<path>.corrupt" and the store starts empty. A file that
  // exists but cannot be read is left alone, and every change is refused
  // until it can be read, so that it is never replaced by a store that lacks
  // its entries.
  static std::unique_ptr<JSONStore> New(std::string path);

  std::unordered_map<std::string, model::Annotation> All() override;
  base::Result<model::Annotation> Set(const std::string& id,
                                      const model::AnnotationPatch& patch) override;

 private:
  explicit JSONStore(std::string path) : path_(std::move(path)) {}
  base::Status load() LL_REQUIRES(mu_);
  base::Status flush() LL_REQUIRES(mu_);

  const std::string path_;
  std::mutex mu_;
  std::map<std::string, model::Annotation> data_ LL_GUARDED_BY(mu_);
  bool unreadable_ LL_GUARDED_BY(mu_) = false;  // the file exists but could not be read
};

// annotations.json in the data folder.
std::string DefaultPath();

// Decodes a request body into a patch: absent keys stay absent.
base::Result<model::AnnotationPatch> DecodePatch(std::string_view json);

}  // namespace annotations
