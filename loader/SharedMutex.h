#pragma once
// The registry of lazily created process-wide mutexes: it holds one
// reference to each registered mutex until the library is unloaded.
#include <list>
#include <memory>
#include <mutex>

using TMutexList = std::list<std::shared_ptr<std::mutex>>;

// The registry's list; empty until first needed.
extern std::shared_ptr<TMutexList> SharedGlobalMutexList;

// Deleter of the registry list: releases its mutexes one at a time from the
// front, then frees the list.
void DeleteMutexList(TMutexList* List);
// Deleter of a registered mutex.
void DeleteMutex(std::mutex* Mutex);

// The registry's list, created on first use.
std::shared_ptr<TMutexList> GetSharedGlobalMutexList();
// Fills an empty Mutex with a new, registered mutex; returns it. A filled
// Mutex is returned as it is and not registered again.
std::shared_ptr<std::mutex> GetOrCreateSharedMutex(std::shared_ptr<std::mutex>& Mutex);
// Adds Mutex to the registry; false when the registry already holds it.
bool RegisterSharedMutex(std::shared_ptr<std::mutex> Mutex);
