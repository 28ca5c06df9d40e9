#pragma once
// Helpers of the loader tests: files written byte for byte, and a fixture
// that gives each test a fresh parameter-state store.
#include <gtest/gtest.h>

#include <string>

#include "loader/ParamControlStateManager.h"
#include "tests/support/TempDir.h"

namespace loader_test {

using TempDir = wuxtest::TempDir;

void WriteBytes(const std::string& path, const std::string& bytes);
std::wstring Wide(const std::string& ascii);
// The code of the header check that a transfer makes on the file (readHeader,
// which also loads the store from the lines it read).
int HeaderCode(const std::wstring& path);

// A fresh store for every test, destroyed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TParamControlStateManager::Destroy();
    TParamControlStateManager::Create();
  }
  void TearDown() override { TParamControlStateManager::Destroy(); }
  TParamControlStateManager& Store() { return *TParamControlStateManager::Instance(); }
};

}  // namespace loader_test
