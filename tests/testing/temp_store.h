#pragma once

#include <memory>

#include "internal/database/store.h"
#include "tests/testing/temp_dir.h"

namespace tidemarsh::testing {

// A real store (schema, seed and demonstration data) in a fresh temporary
// folder: the database of a domain service's tests.
class TempStore {
 public:
  TempStore();
  db::Store& store() { return *store_; }
  db::Store* operator->() { return store_.get(); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::unique_ptr<db::Store> store_;
};

}  // namespace tidemarsh::testing
