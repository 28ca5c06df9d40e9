#pragma once
// The communication library loaded with dlopen, as a caller loads it, with
// every export bound by name. ComLibrary reports problems through Error()
// (benchmarks use it); ComLib, for tests, loads at construction and turns
// each problem into a test failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "comlib/Wux_Com_control.h"
#include "tests/support/ComExports.h"

namespace wuxtest {

// The library built with this tree.
std::string ComLibraryPath();

class ComLibrary {
 public:
  // Process: stays loaded until the process ends (each test runs in a
  // process of its own); Object: unloaded when the object goes.
  enum class Lifetime { Process, Object };

  explicit ComLibrary(Lifetime lifetime = Lifetime::Process) : lifetime_(lifetime) {}
  ~ComLibrary();
  ComLibrary(const ComLibrary&) = delete;
  ComLibrary& operator=(const ComLibrary&) = delete;

  // Loads the file and binds every export; false when it could not be
  // loaded or an export is missing (Error() tells which).
  bool Load(const std::string& path = ComLibraryPath());
  // Unloads now (the library's detach path runs); the milliseconds it took.
  int64_t Unload();

  bool Loaded() const { return handle_ != nullptr; }
  void* Handle() const { return handle_; }
  // One line per problem: "dlopen: ..." or "missing export <name>".
  const std::string& Error() const { return error_; }

#define WUX_DECLARE_EXPORT(name) decltype(&::name) name = nullptr;
  WUX_COM_EXPORTS(WUX_DECLARE_EXPORT)
#undef WUX_DECLARE_EXPORT

 private:
  Lifetime lifetime_;
  void* handle_ = nullptr;
  std::string error_;
};

class ComLib : public ComLibrary {
 public:
  explicit ComLib(Lifetime lifetime = Lifetime::Process) : ComLibrary(lifetime) {
    if (!Load()) ADD_FAILURE() << Error();
  }
};

}  // namespace wuxtest
