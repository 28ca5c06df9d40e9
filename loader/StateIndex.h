#pragma once
// The store's index of its states for the duplicate test of Add: an
// open-addressing hash table of pointers to the stored states (the map's
// nodes do not move), so that a test costs a hash and, on a hash match, a
// comparison, however many states are stored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader/ParamControlState.h"

class TStateIndex {
 public:
  // A state equal to State (whose Hash is given) is indexed.
  bool Contains(const TParamControlState& State, uint64_t StateHash) const;
  // Indexes a stored state (which must stay where it is until Clear).
  void Insert(const TParamControlState* State, uint64_t StateHash);
  // Asks the processor to fetch the slot a state with this hash starts at,
  // ahead of its test.
  void Prefetch(uint64_t StateHash) const {
    if (!FSlots.empty()) __builtin_prefetch(&FSlots[StateHash & (FSlots.size() - 1)]);
  }
  // Forgets every state; the table keeps its size.
  void Clear();
  // Room for this many states without growing.
  void Reserve(size_t States);

  // Equal states hash alike (+0.0 and -0.0 included).
  static uint64_t Hash(const TParamControlState& State);

 private:
  struct Slot {
    uint64_t Hash = 0;
    const TParamControlState* State = nullptr;
  };
  void Grow();
  void Rehash(size_t Size);

  std::vector<Slot> FSlots;  // size a power of two, at most half full
  size_t FCount = 0;
};
