/*
 * Indexes stored states by hash in an open-addressing table with linear probing, so a duplicate
 * test touches only a few slots. Each slot holds the key plus one and the low 32 bits of the hash.
 * Contains confirms a match against the TStateMap, Insert keeps the table at most half full by
 * doubling it through Grow, and Clear shrinks the table to SizeFor of the indexed count.
 */
#include "loader/StateIndex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

}  // namespace

TStateIndex::TStateIndex() : FSlots(16) {}

uint64_t TStateIndex::Hash(const TParamControlState& State) {
  // -0.0 compares equal to 0.0 and is replaced by +0.0 here, so both give the same bits for the
  // hash.
  const double scale = State.RegScaleFactor() == 0.0 ? 0.0 : State.RegScaleFactor();
  uint64_t scaleBits = 0;
  std::memcpy(&scaleBits, &scale, sizeof scaleBits);
  uint64_t h = Mix(0, State.RegNo());
  h = Mix(h, static_cast<uint64_t>(State.RegValue()));
  h = Mix(h, scaleBits);
  // RegBytes, FromBit and ToBit are packed into one word at bit offsets 32, 16 and 0 and mixed in
  // a single step.
  h = Mix(h, static_cast<uint64_t>(State.RegBytes()) << 32 | static_cast<uint64_t>(State.FromBit()) << 16 |
                 static_cast<uint64_t>(State.ToBit()));
  h = Mix(h, State.BitMask());
  return h ^ (h >> 31);
}

bool TStateIndex::Contains(const TParamControlState& State, uint64_t StateHash, const TStateMap& States) const {
  const auto h = static_cast<uint32_t>(StateHash);
  const size_t mask = FSlots.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& slot = FSlots[i];
    // An empty slot ends the probe; since Insert never fills more than half the table, every probe
    // meets one.
    if (slot.KeyPlusOne == 0) return false;
    // Equal low hash bits do not prove equal states, so the stored state is compared in full.
    if (slot.Hash == h && States.at(slot.KeyPlusOne - 1) == State) return true;
  }
}

void TStateIndex::Insert(uint32_t Key, uint64_t StateHash) {
  // Grows before the count would pass half the slots: with 16 slots the eighth insert fits, and
  // the ninth doubles the table to 32.
  if ((FCount + 1) * 2 > FSlots.size()) Grow();
  const auto h = static_cast<uint32_t>(StateHash);
  const size_t mask = FSlots.size() - 1;
  size_t i = h & mask;
  while (FSlots[i].KeyPlusOne != 0) i = (i + 1) & mask;
  FSlots[i] = {Key + 1, h};
  ++FCount;
}

// Example: 9 states need 18 slots, rounded up to 32; 3 states give 8, which is raised to 16.
size_t TStateIndex::SizeFor(size_t States) { return std::max<size_t>(16, std::bit_ceil(States * 2)); }

void TStateIndex::Clear() noexcept {
  // Nothing indexed: every slot is empty already.
  if (FCount == 0) return;
  // This is measured from the count before it is reset: 9 states in 64 slots shrink the table to
  // 32.
  const size_t fit = SizeFor(FCount);
  FCount = 0;
  if (fit < FSlots.size()) {
    try {
      std::vector<Slot>(fit).swap(FSlots);
      return;
    } catch (const std::bad_alloc&) {
      // No room for the smaller table: empty the large one instead.
    }
  }
  std::fill(FSlots.begin(), FSlots.end(), Slot());
}

void TStateIndex::Grow() {
  std::vector<Slot> old(FSlots.size() * 2);
  old.swap(FSlots);
  const size_t mask = FSlots.size() - 1;
  for (const Slot& slot : old) {
    if (slot.KeyPlusOne == 0) continue;
    // Only the stored low hash bits pick the new start slot, so no state has to be hashed again.
    size_t i = slot.Hash & mask;
    while (FSlots[i].KeyPlusOne != 0) i = (i + 1) & mask;
    FSlots[i] = slot;
  }
}
