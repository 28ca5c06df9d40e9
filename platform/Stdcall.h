#pragma once
// The libraries' exports keep the Windows calling-convention keyword in their
// declarations; on this platform it has no meaning.
#ifndef __stdcall
#define __stdcall
#endif
