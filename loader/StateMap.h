#pragma once
// The store's states under their keys. Keys run 0, 1, 2 ... in the order the
// states were added and states are only ever appended or all removed, so the
// ordered map from key to state is held as a vector of (key, state) pairs:
// iteration in key order, begin()->first, at(Key), size() and empty() are
// those of a map, without a node per state.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "loader/ParamControlState.h"

class TStateMap {
 public:
  using key_type = uint32_t;
  using mapped_type = TParamControlState;
  using value_type = std::pair<const uint32_t, TParamControlState>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  const_iterator begin() const { return FEntries.begin(); }
  const_iterator end() const { return FEntries.end(); }
  size_t size() const { return FEntries.size(); }
  // Room for states, as many as are held and more.
  size_t capacity() const { return FEntries.capacity(); }
  bool empty() const { return FEntries.empty(); }
  // The state under Key; throws std::out_of_range when there is none.
  const TParamControlState& at(uint32_t Key) const {
    if (Key >= FEntries.size()) throw std::out_of_range("no state under this key");
    return FEntries[Key].second;
  }

  // Stores a copy of State under the next key, which it returns.
  uint32_t Append(const TParamControlState& State) {
    const auto key = static_cast<uint32_t>(FEntries.size());
    FEntries.emplace_back(key, State);
    return key;
  }
  // Removes every state. Room for as many states as were held stays for the
  // next load; room beyond that, which a larger load left, is given back.
  void clear() noexcept {
    if (FEntries.empty()) return;
    if (FEntries.capacity() > 2 * FEntries.size() + 64) {
      std::vector<value_type>().swap(FEntries);
    } else {
      FEntries.clear();
    }
  }

 private:
  std::vector<value_type> FEntries;
};
