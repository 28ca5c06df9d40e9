// A library that a stand-in driver built with PROF_DP_HELPER_LIBRARY loads in
// DPInit and frees in DPExit, as drivers that bring libraries of their own do.
#if defined(_WIN32)
extern "C" __declspec(dllexport) int ProfDpHelperLoaded() { return 1; }
#else
extern "C" __attribute__((visibility("default"))) int ProfDpHelperLoaded() { return 1; }
#endif
