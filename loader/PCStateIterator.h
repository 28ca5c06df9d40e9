#pragma once
// Iterators over the store's states. The first Next after construction or
// Reset yields the first element; a loop running while Next returns true
// visits every element once, in key order.
#include <cstdint>

#include "loader/ParamControlStateManager.h"

template <class TContainer>
class TContainerIterator {
 public:
  explicit TContainerIterator(const TContainer& Container)
      : FContainer(&Container), FPosition(Container.end()) {}
  virtual ~TContainerIterator() = default;

  // Back before the first element.
  void Reset() {
    FPosition = FContainer->end();
    FStarted = false;
    FValid = true;
  }

  bool Next() {
    if (!FValid) return false;
    if (!FStarted) {
      FStarted = true;
      FPosition = FContainer->begin();
    } else if (FPosition != FContainer->end()) {
      ++FPosition;
    }
    return NotAtEnd();
  }

  bool NotAtEnd() const { return FPosition != FContainer->end(); }

 protected:
  const TContainer* FContainer;
  typename TContainer::const_iterator FPosition;
  bool FStarted = false;
  bool FValid = true;
};

// Typed getters for the state under the iterator; call them only after Next
// returned true.
class TPCStateIterator : public TContainerIterator<TStateMap> {
 public:
  explicit TPCStateIterator(const TStateMap& States) : TContainerIterator<TStateMap>(States) {}
  ~TPCStateIterator() override = default;

  const TParamControlState& State() const { return FPosition->second; }
  uint64_t RegNo() const { return State().RegNo(); }
  int64_t RegValue() const { return State().RegValue(); }
  int FromBit() const { return State().FromBit(); }
  int ToBit() const { return State().ToBit(); }
  uint64_t BitMask() const { return State().BitMask(); }
};
