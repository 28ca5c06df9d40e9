#pragma once
// Where things are, seen from Windows: the build's files have Linux paths,
// which Wine shows on drive Z: (Z:\ is /).
#include <string>

namespace wuxwin {

// "/work/build/bin/x.dll" -> L"Z:\work\build\bin\x.dll". A path that is no
// absolute Linux path is returned with its slashes turned, as it is.
std::wstring WindowsPath(const std::string& linuxPath);
// The folder of the running program, without a separator at the end.
std::wstring OwnFolder();

}  // namespace wuxwin
