#include "loader/ParamControlStateManager.h"

#include <cmath>
#include <functional>
#include <new>

namespace {

class EBadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

size_t Mix(size_t seed, size_t value) { return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2)); }

}  // namespace

TParamControlStateManager* TParamControlStateManager::FInstance = nullptr;

TParamControlStateManager* TParamControlStateManager::Instance() {
  if (FInstance == nullptr) throw EBadAllocation();
  return FInstance;
}

bool TParamControlStateManager::Exists() { return FInstance != nullptr; }

void TParamControlStateManager::Create() {
  if (FInstance != nullptr) throw EBadAllocation();
  FInstance = new TParamControlStateManager();
}

void TParamControlStateManager::Destroy() {
  delete FInstance;
  FInstance = nullptr;
}

TParamControlStateManager::~TParamControlStateManager() {
  FIndex.clear();
  FStates.clear();
}

size_t TParamControlStateManager::StateHash::operator()(const TParamControlState* State) const {
  // Equal scale factors must hash alike: +0.0 and -0.0 compare equal.
  const double scale = State->RegScaleFactor() == 0.0 ? 0.0 : State->RegScaleFactor();
  size_t h = std::hash<uint64_t>()(State->RegNo());
  h = Mix(h, std::hash<int64_t>()(State->RegValue()));
  h = Mix(h, std::hash<double>()(scale));
  h = Mix(h, State->RegBytes());
  h = Mix(h, static_cast<size_t>(State->FromBit()) << 16 | static_cast<size_t>(State->ToBit()));
  return Mix(h, std::hash<uint64_t>()(State->BitMask()));
}

bool TParamControlStateManager::Add(const TParamControlState& State) {
  // A NaN scale factor never compares equal, so such a state is never a
  // duplicate; it stays out of the index, whose lookups need equality.
  const bool comparable = !std::isnan(State.RegScaleFactor());
  if (!FStates.empty() && comparable && FIndex.count(&State) != 0) return false;
  if (State.RegNo() == 0) return false;
  const auto key = static_cast<uint32_t>(FStates.size());
  auto stored = FStates.emplace_hint(FStates.end(), key, State);
  if (comparable) FIndex.insert(&stored->second);
  return true;
}

void TParamControlStateManager::Clear() {
  FIndex.clear();
  FStates.clear();
}
