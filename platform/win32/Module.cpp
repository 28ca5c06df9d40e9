// Module loading and the file-system helpers over the system's wide calls.
#include "platform/Module.h"

#include <windows.h>

#include "platform/Text.h"
#include "platform/win32/Shared.h"

namespace platform {

namespace {

// Handle and Native convert between the system's instance handle and the HMODULE these functions
// take and return.
HMODULE Handle(HINSTANCE module) { return reinterpret_cast<HMODULE>(module); }
HINSTANCE Native(HMODULE module) { return static_cast<HINSTANCE>(module); }

// The attributes of what the path names, links followed; false when
// nothing is there.
bool AttributesOf(const std::wstring& path, DWORD& attributes) {
  // An empty path counts as nothing there, without asking the system.
  if (path.empty()) return false;
  const std::wstring p = Backslashed(path);
  attributes = ::GetFileAttributesW(p.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Without a reparse point the attributes are those of the entry itself.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link: the attributes of what it leads to.
  const HANDLE target = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A link whose target cannot be opened, such as a dangling one, counts as nothing there. Access
  // 0 only queries, and the backup flag lets a directory be opened.
  if (target == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(target, &info) != FALSE;
  ::CloseHandle(target);
  // The attributes are written even when the query failed, but the result is then false.
  attributes = info.dwFileAttributes;
  return known;
}

// An address inside the module this code is linked into.
void OwnModuleMarker() {}

}  // namespace

HMODULE LoadLibraryW(const std::wstring& path) {
  // An empty path gives null, and forward slashes are turned into backslashes before loading.
  if (path.empty()) return nullptr;
  return Handle(::LoadLibraryW(Backslashed(path).c_str()));
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(Native(module), name));
}

// A null module gives false without calling the system.
bool FreeLibrary(HMODULE module) { return module != nullptr && ::FreeLibrary(Native(module)) != FALSE; }

std::wstring GetModuleFileNameW(HMODULE module) {
  // The sizes tried run 260, 520, 1040 and so on up to 33280. A name still cut short at 33280
  // gives an empty string, as does a failed call.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD n = ::GetModuleFileNameW(Native(module), path.data(), size);
    if (n == 0) return std::wstring();
    // A result equal to the buffer size means the name was cut short.
    if (n < size) {
      path.resize(n);
      return path;
    }
    // Cut short: try again with more room (paths reach 32767 characters).
    if (size >= 32768) return std::wstring();
    path.resize(static_cast<size_t>(size) * 2);
  }
}

HMODULE ModuleOfAddress(const void* address) {
  HMODULE found = nullptr;
  HINSTANCE module = nullptr;
  // With UNCHANGED_REFCOUNT no reference is taken, so the caller must not free the result. An
  // address in no module gives null.
  if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module)) {
    found = Handle(module);
  }
  return found;
}

HMODULE GetModuleHandleW(const std::wstring& path) {
  if (path.empty()) return nullptr;
  return Handle(::GetModuleHandleW(Backslashed(path).c_str()));
}

HMODULE PinOwnModule() {
  HINSTANCE module = nullptr;
  // Without UNCHANGED_REFCOUNT this takes a reference on the module holding OwnModuleMarker, which
  // keeps that module loaded until it is freed.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&OwnModuleMarker), &module)) {
    return nullptr;
  }
  // The program itself is never unloaded: no reference is kept on it.
  if (module == ::GetModuleHandleW(nullptr)) {
    ::FreeLibrary(module);
    return nullptr;
  }
  return Handle(module);
}

// No exit callback is registered here: the result is always false.
bool AtLibraryExit(void (*)(void*), void*) { return false; }

// The narrowing goes through the ANSI code page, and characters it lacks may be lost.
std::string NativePath(const std::wstring& path) { return WideToNarrowFileName(path); }

std::string LibraryPath(const std::wstring& path) { return NativePath(path); }

std::filesystem::path FileSystemPath(const std::wstring& path) { return std::filesystem::path(path); }

bool FileExists(const std::wstring& path) {
  DWORD attributes = 0;
  // Links are followed. A device counts as a file here, but not for RegularFileExists.
  return AttributesOf(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool RegularFileExists(const std::wstring& path) {
  DWORD attributes = 0;
  return AttributesOf(path, attributes) && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool DirectoryExists(const std::wstring& path) {
  DWORD attributes = 0;
  return AttributesOf(path, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SetCurrentDirectoryW(const std::wstring& path) {
  // An empty path gives false without changing the directory.
  return !path.empty() && ::SetCurrentDirectoryW(Backslashed(path).c_str()) != FALSE;
}

}  // namespace platform
