#pragma once
// The store's index of its states for the duplicate test of Add: an
// open-addressing hash table of the states' keys, each with 32 bits of its
// state's hash, so that a test costs a hash and, on a match of those bits, a
// comparison, however many states are stored.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loader/ParamControlState.h"
#include "loader/StateMap.h"

class TStateIndex {
 public:
  TStateIndex();

  // A state equal to State (whose Hash is given) is indexed; the indexed
  // keys are those of States.
  bool Contains(const TParamControlState& State, uint64_t StateHash, const TStateMap& States) const;
  // Indexes the state stored under Key.
  void Insert(uint32_t Key, uint64_t StateHash);
  // Forgets every state, at a cost in proportion to the states indexed: the
  // table keeps the size those states needed and gives back any room
  // beyond it.
  void Clear() noexcept;

  // Slots of the table: the room it holds.
  size_t SlotCount() const { return FSlots.size(); }

  // Equal states hash alike (+0.0 and -0.0 included).
  static uint64_t Hash(const TParamControlState& State);

 private:
  // An empty slot is all zero bytes, so that clearing the table is a plain
  // fill with zeros.
  struct Slot {
    uint32_t KeyPlusOne = 0;  // 0: empty
    // The low 32 bits of the hash: they also give the slot a state starts
    // at, so the table can grow without the states.
    uint32_t Hash = 0;
  };
  // The table size for this many states: a power of two, 16 at least, at
  // most half full.
  static size_t SizeFor(size_t States);
  void Grow();

  std::vector<Slot> FSlots;  // grown only by Insert, so sized by the states indexed
  size_t FCount = 0;
};
