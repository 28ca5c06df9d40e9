#pragma once
// The calling convention of the libraries' exports and of the PROFIBUS
// driver's entry points. On 32-bit Windows the compiler knows __stdcall and
// it means what it says (the callee removes its arguments); elsewhere the
// keyword has no meaning and stands for nothing.
#if !defined(_WIN32) && !defined(__stdcall)
#define __stdcall
#endif
