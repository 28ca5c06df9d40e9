/* Wux_QvmFileloader.h: the 7 exports of the loader library
   (Wux_QvmFileloader.dll on Windows, Wux_QvmFileloader.so on Linux), for C
   and C++. Needs nothing but this file.

   The loader transfers a setup file (.qvm) into a motor through the
   communication library Wux_Com_control, which the caller loads itself and
   hands over with SetComDLL. On Windows:
     HMODULE com = LoadLibraryW(L"PREFIX\\bin\\Wux_Com_control.dll");
   on Linux:
     void* com = dlopen("PREFIX/bin/Wux_Com_control.so", RTLD_NOW);
   then
     SetComDLL(com);          0: bound
     Configure(1);            1: the motor on serial port 1 answered
     TransferFile("Setup1.qvm", 1);

   Windows (32-bit): undecorated __stdcall exports; bind them with
   GetProcAddress (as QvmFileLoader does), or link the import library.
   Linux: the file has no "lib" prefix, so name it whole:
     cc prog.c -I PREFIX/include -L PREFIX/bin -l:Wux_QvmFileloader.so -Wl,-rpath,PREFIX/bin -ldl
   the functions use the ordinary C calling convention there.

   Both this library and the communication library export functions named
   Configure, ConfigureEthernet and GetDLLVersion, with other meanings. A
   program linked against both gets each of these three names from
   whichever library comes first on the link line; the other library's
   function of that name cannot be reached by name. Link only this library
   and load the communication library at run time (as above), or load both
   at run time and bind each name in its own library's handle (as
   QvmFileLoader does). For the same reason this header and Wux_Com_control.h
   cannot both be included in one translation unit.

   The library may be called from several threads: SetComDLL, Configure,
   ConfigureAddr, ConfigureEthernet, wTransferFile and TransferFile take their
   turns in the order they came, so a second transfer waits until the first
   has ended and then runs with its own file. GetDLLVersion takes no turn and
   answers at once. On Linux, when the process exits (main returns, or
   exit()) while another thread is inside a transfer or a connect, that call
   and those already waiting for their turn run to their end against the
   communication library, then the process ends; every later call (any
   thread, an atexit handler, a static destructor) returns its failure value
   at once. On Windows the system ends the other threads, and a transfer
   with them, as the process ends. Unloading either library while another
   thread is inside one of its calls is the caller's error.

   A flag argument is one byte of which only the lowest bit counts.

   ConfigureEthernet and wTransferFile take std::wstring by value. They are
   declared only when this header is compiled as C++, and only a C++ caller
   built with the same standard library (GNU libstdc++ of the same compiler;
   wchar_t of 16 bits on Windows, 32 on Linux) can call them. From C,
   TransferFile transfers a file named in the system's 8-bit form (the ANSI
   code page on Windows, UTF-8 on Linux); it always allows a module's IP
   settings to be written over a serial link. There is no Ethernet
   connection from C.

   Transfer results (wTransferFile, TransferFile): 1 done; 2 no such file;
   3 not connected; -2 communication failure; 8888 flash write not
   acknowledged or flash check failed; 9999 safe mode not re-entered within
   15 s before the flash write; 0x80000000 plus a header code 1 to 8 (a
   negative int) for a rejected setup file: 1 empty file, 2 no tool version,
   3 tool version rejected, 4 parameters not loadable, 5 no motor type, 6 no
   module type, 7 no online mode, 8 not online. A relative file name is
   looked up in the calling process's current directory. */
#ifndef WUX_QVMFILELOADER_H
#define WUX_QVMFILELOADER_H

#ifdef __cplusplus
#include <string>
#endif

/* WUX_LOADER_API: exported by the library, imported by its callers.
   WUX_LOADER_CALL: the calling convention of every export. */
#if defined(_WIN32)
#if defined(WUX_QVMFILELOADER_BUILD)
#define WUX_LOADER_API __declspec(dllexport)
#else
#define WUX_LOADER_API __declspec(dllimport)
#endif
#define WUX_LOADER_CALL __stdcall
#elif defined(__GNUC__)
#define WUX_LOADER_API __attribute__((visibility("default")))
#define WUX_LOADER_CALL
#else
#define WUX_LOADER_API
#define WUX_LOADER_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer: at least 30 bytes, "V1.03.023, COM_DLL: " and the communication
   library's version; *Length gets the text's length. 1, or 0 on failure. */
WUX_LOADER_API int WUX_LOADER_CALL GetDLLVersion(char* Buffer, int* Length);
/* ComLibrary: the communication library's handle (LoadLibraryW, dlopen). 0 when bound
   (also for a null handle, which binds nothing); a negative code when an
   export the loader needs is missing. */
WUX_LOADER_API int WUX_LOADER_CALL SetComDLL(void* ComLibrary);
/* Connects to the motor at address 255 on serial port ComPort, polling it up
   to 51 times (about two minutes when it never answers). 1 when it answered,
   and 1 at once for ComPort 0 or below (nothing connected); -2 otherwise.
   Port n is the communication library's: \\.\COM<n> on Windows; on Linux
   $WUX_COM_DIR/COM<n> when WUX_COM_DIR is set and not empty (a relative
   folder is taken from the current directory), else /dev/ttyS<n-1>. */
WUX_LOADER_API int WUX_LOADER_CALL Configure(int ComPort);
/* As Configure, polling the motor at MotorAddress. */
WUX_LOADER_API int WUX_LOADER_CALL ConfigureAddr(int ComPort, int MotorAddress);
/* FileName: NUL-terminated, in the system's 8-bit form (the ANSI code page
   on Windows, UTF-8 on Linux). Result: a transfer result. */
WUX_LOADER_API int WUX_LOADER_CALL TransferFile(const char* FileName, unsigned char SaveInFlash);

#ifdef __cplusplus
/* Connects over UDP to Address (port 47100). 1 when the motor answered, -2
   when it never did. */
WUX_LOADER_API int WUX_LOADER_CALL ConfigureEthernet(std::wstring Address, std::wstring LocalAddress);
/* WriteIpSettings: write a module's IP settings also over a serial link. */
WUX_LOADER_API int WUX_LOADER_CALL wTransferFile(std::wstring FileName, unsigned char SaveInFlash,
                                 unsigned char WriteIpSettings);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* WUX_QVMFILELOADER_H */
