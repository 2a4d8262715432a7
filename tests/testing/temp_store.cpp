#include "tests/testing/temp_store.h"

#include <stdexcept>

namespace tidemarsh::testing {

TempStore::TempStore() {
  auto s = db::Store::Open(dir_.Join("data/tidemarsh.db"));
  if (!s.ok()) throw std::runtime_error("opening the test store: " + s.message());
  store_ = std::move(*s);
}

}  // namespace tidemarsh::testing
