/*
 * Implements the single process-wide store, created and destroyed explicitly, and its
 * duplicate-free adding of states. Add hashes each state and asks the index whether an equal one
 * is stored. Only then does it append the state under the next key and index that key.
 */
#include "loader/ParamControlStateManager.h"

#include <cmath>
#include <new>

namespace {

class EBadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

}  // namespace

TParamControlStateManager* TParamControlStateManager::FInstance = nullptr;

TParamControlStateManager* TParamControlStateManager::Instance() {
  // A missing store is reported as an allocation failure, so callers get an exception rather than
  // a null pointer.
  if (FInstance == nullptr) throw EBadAllocation();
  return FInstance;
}

bool TParamControlStateManager::Exists() { return FInstance != nullptr; }

void TParamControlStateManager::Create() {
  if (FInstance != nullptr) throw EBadAllocation();
  FInstance = new TParamControlStateManager();
}

void TParamControlStateManager::Destroy() {
  // Deleting a null pointer does nothing, so Destroy can be called when no store exists.
  delete FInstance;
  FInstance = nullptr;
}

TParamControlStateManager::~TParamControlStateManager() {
  FIndex.Clear();
  FStates.clear();
}

bool TParamControlStateManager::Add(const TParamControlState& State) {
  const uint64_t hash = TStateIndex::Hash(State);
  // A NaN scale factor never compares equal, so such a state is never a
  // duplicate; it stays out of the index, whose lookups need equality.
  const bool comparable = !std::isnan(State.RegScaleFactor());
  // The lookup is skipped while the store is empty; a duplicate is refused before the RegNo test.
  if (!FStates.empty() && comparable && FIndex.Contains(State, hash, FStates)) return false;
  if (State.RegNo() == 0) return false;
  const uint32_t key = FStates.Append(State);
  // Only comparable states are indexed, so a state with a NaN scale factor is never found as a
  // duplicate.
  if (comparable) FIndex.Insert(key, hash);
  return true;
}

void TParamControlStateManager::Clear() {
  FIndex.Clear();
  FStates.clear();
}
