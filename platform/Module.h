#pragma once
// Run-time module loading (LoadLibraryW, GetProcAddress, FreeLibrary,
// GetModuleFileNameW, GetModuleHandleW) and the few file-system helpers the
// libraries and the program need: on Windows the system's calls, on Linux
// their stand-ins over the dynamic loader. Paths may use '/' or '\' as
// separators. On Linux a file name ending in ".dll" is loaded as the same
// name ending in ".so"; on Windows a name is loaded as it stands.
#include <filesystem>
#include <string>

namespace platform {

using HMODULE = void*;

// Loads a shared library; null on failure.
HMODULE LoadLibraryW(const std::wstring& path);
// Address of an exported symbol, null when the module lacks it.
void* GetProcAddress(HMODULE module, const char* name);
// Releases one load of the module; false for a null handle or on failure.
bool FreeLibrary(HMODULE module);
// Full path of a loaded module; null handle: the running program.
std::wstring GetModuleFileNameW(HMODULE module);
// Handle of the loaded module that holds the given address (for a library's
// own handle); the reference count is left unchanged. Null when none.
HMODULE ModuleOfAddress(const void* address);
// Handle of the library loaded from the path, null when it is not loaded;
// the reference count is left unchanged (GetModuleHandleW).
HMODULE GetModuleHandleW(const std::wstring& path);
// One more reference to the library that this code is linked into, so that
// an unload by its user only drops the user's reference: null when it
// cannot be had (code linked into the program itself). Give it back with
// FreeLibrary, on a thread that is inside a call of the library's user (who
// then holds a reference of their own, so that it is never the last).
HMODULE PinOwnModule();
// A library's own exit handler: Handler(Argument) runs when the library that
// this code is linked into is unloaded, or at process exit while it is still
// loaded. (The C library's atexit gives that too, but a sanitizer's stand-in
// for it may keep such a handler until process exit, after the library is
// gone.) False when it cannot be registered. On Windows always false, and
// nothing is registered: a library's exit handlers run there inside its
// process detach, after the process's other threads were ended and under
// the loader lock, where a handler could neither wait for another thread's
// call nor call a library loaded after this one (its detach has run).
bool AtLibraryExit(void (*Handler)(void*), void* Argument);

// "\" and "/" both separate path elements.
bool IsPathDelimiter(wchar_t c);
// Folder part of a path, without the trailing separator ("" when none).
std::wstring ExtractFileDir(const std::wstring& path);
// 8-bit form of a path, for messages and the system's 8-bit calls: on Linux
// UTF-8 with backslashes turned into '/'; on Windows the ANSI code page.
std::string NativePath(const std::wstring& path);
// Native form of a library's path: as NativePath, and on Linux a file name
// ending in ".dll" ends in ".so" instead. Only for loading libraries: a
// folder or a data file whose name ends in ".dll" keeps its name.
std::string LibraryPath(const std::wstring& path);
// The path as the standard library's file streams take it, so that any
// name opens: the native path on Linux, the wide path itself on Windows.
std::filesystem::path FileSystemPath(const std::wstring& path);

// A file or anything else but a folder exists under the path (links followed).
bool FileExists(const std::wstring& path);
// A regular file exists under the path (links followed): not a folder, FIFO,
// device or socket. Tests without opening it.
bool RegularFileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
bool SetCurrentDirectoryW(const std::wstring& path);

}  // namespace platform
