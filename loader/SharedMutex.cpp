/*
 * Keeps one process-wide list that holds a reference to each mutex registered through
 * GetOrCreateSharedMutex or RegisterSharedMutex, so each mutex lives until the list is released.
 * The list is created lazily, and both its creation and each registration go through ListLocked
 * while RegistryLock is held.
 */
#include "loader/SharedMutex.h"

#include <algorithm>

#include "loader/Assert.h"

std::shared_ptr<TMutexList> SharedGlobalMutexList;

namespace {

// Serialises the first-use creation of the list and every change of it, so
// that two threads registering for the first time at once stay safe.
std::mutex RegistryLock;

std::shared_ptr<TMutexList> ListLocked() {
  // The list gets DeleteMutexList as its deleter, so dropping its last reference empties it front
  // to back before freeing it.
  if (!SharedGlobalMutexList) SharedGlobalMutexList.reset(new TMutexList, DeleteMutexList);
  LOADER_ASSERT(SharedGlobalMutexList != nullptr, "sharedmutex", 34);
  return SharedGlobalMutexList;
}

}  // namespace

void DeleteMutexList(TMutexList* List) {
  if (List == nullptr) return;
  while (!List->empty()) List->pop_front();
  delete List;
}

void DeleteMutex(std::mutex* Mutex) { delete Mutex; }

std::shared_ptr<TMutexList> GetSharedGlobalMutexList() {
  std::lock_guard<std::mutex> lock(RegistryLock);
  return ListLocked();
}

std::shared_ptr<std::mutex> GetOrCreateSharedMutex(std::shared_ptr<std::mutex>& Mutex) {
  if (!Mutex) {
    Mutex.reset(new std::mutex, DeleteMutex);
    RegisterSharedMutex(Mutex);
  }
  return Mutex;
}

bool RegisterSharedMutex(std::shared_ptr<std::mutex> Mutex) {
  std::lock_guard<std::mutex> lock(RegistryLock);
  std::shared_ptr<TMutexList> list = ListLocked();
  // Registering the same mutex twice leaves one entry and returns false.
  if (std::find(list->begin(), list->end(), Mutex) != list->end()) return false;
  // The use count read before and after push_back must rise, which shows that the list now holds
  // its own reference.
  const long ref_count = Mutex.use_count();
  list->push_back(Mutex);
  const long ref_count2 = Mutex.use_count();
  LOADER_ASSERT(ref_count2 > ref_count, "sharedmutex", 83);
  return true;
}
