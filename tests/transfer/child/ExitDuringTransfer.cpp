// A program that ends while another of its threads is inside a transfer, and
// that calls the loader while it exits: both libraries loaded from the
// build's folder and bound by name as the console program binds them, the
// motor on COM<port> of WUX_COM_DIR.
//
//   exit_during_transfer MODE SETUP.qvm PORT FLASH TRANSFERS [GO] [OPTION...]
//
// A second thread transfers SETUP.qvm TRANSFERS times, one after the other
// (with the flash save when FLASH is 1), and prints "transfer result N"
// after each, if the process still lives by then. MODE join: main waits for
// that thread and returns 0. MODE return or exit: main reads one byte from
// the FIFO GO, says whether the first transfer still runs ("transfer
// running" or "transfer over"), and returns 0 from main or calls exit(0)
// without waiting for the thread. TRANSFERS 0: no thread, no GO; main ends
// at once.
//
// At exit a clean-up of the program's own, registered between loading the
// libraries and binding them, runs after the loader's exit handler and
// before the communication library goes. It waits up to 0.5 s for the end
// of the transfer that ran when main ended, which should be over by then; if
// that transfer still runs, it says "transfer still running at exit" and
// returns. Otherwise it gives a later transfer up to 1 s to reach the motor
// or to be refused while the communication library still lives, and says
// how many have not returned ("transfers left at exit: N").
//
// Options, in the order the program acts on them:
//   --call-before        an exit handler registered before the first binding
//                        calls the loader's Configure(0) and says "configure
//                        at exit, registered before binding: N"
//   --call-in-destructor a static object's destructor does the same:
//                        "configure in a static destructor: N"
//   --call-after         so does an exit handler registered after the first
//                        binding: "configure at exit, registered after
//                        binding: N"
//   --dump-at-exit       an exit handler registered after the first binding
//                        says whether the debug dump beside SETUP.qvm is there
//                        yet: "dump at exit: absent" or "dump at exit: present"
//   --reload             unloads the communication library, loads it again
//                        from the same path and binds it: "reloaded, same
//                        handle" or "reloaded, other handle"
//   --occupy LIBRARY     with --reload: loads LIBRARY between the unload and
//                        the new load and keeps it, and keeps blocks of the
//                        freed handle's size, so that they take its memory
//   --rebind LIBRARY     loads LIBRARY, another copy of the communication
//                        library, and binds it
//   --bind-again COUNT   binds COUNT times more: the library bound last or,
//                        with --rebind, that copy and the first in turn;
//                        says how far the heap in use grew over those
//                        bindings: "heap growth: N bytes"
//   --warm-up FILE       main transfers FILE (without flash) after connecting
//                        and before the thread starts: "warm-up result N"
//
// Other exit statuses: 2 wrong arguments, 3 libraries not loadable or not
// bindable, 4 no connection, 5 no go signal, 6 the communication library
// still loaded after its unload.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/Text.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/LoaderLibraries.h"
#include "tests/support/Timing.h"

// The sanitizers' allocators serve malloc in their builds; glibc's counters
// then stand still.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// The transfer thread notes the end of a transfer just after the call
// returns, and so after the loader's exit handler got its turn.
constexpr int NoteMs = 500;
constexpr int LaterTransferMs = 1000;

// Trivially destructible: the transfer thread and the calls at exit may
// still use them while the process exits.
std::atomic<int> TransfersLeft{0};
std::atomic<bool> FirstTransferOver{false};
using ConfigureFunction = int (*)(int);
constinit ConfigureFunction LoaderConfigure = nullptr;
constinit char DumpPath[PATH_MAX] = {};

using wuxchild::AwaitGo;
using wuxchild::Say;

void CleanUpAtExit() {
  if (!wuxtest::WaitFor([] { return FirstTransferOver.load(); }, NoteMs)) {
    Say("transfer still running at exit");
    return;
  }
  wuxtest::WaitFor([] { return TransfersLeft.load() == 0; }, LaterTransferMs);
  Say("transfers left at exit: " + std::to_string(TransfersLeft.load()));
}

void ConfigureAtExitBefore() {
  Say("configure at exit, registered before binding: " + std::to_string(LoaderConfigure(0)));
}

void ConfigureAtExitAfter() {
  Say("configure at exit, registered after binding: " + std::to_string(LoaderConfigure(0)));
}

void SayWhetherDumped() {
  struct stat st{};
  Say(std::string("dump at exit: ") + (stat(DumpPath, &st) == 0 ? "present" : "absent"));
}

// Constructed before main, so destroyed after every exit handler registered
// later: the loader's among them.
struct ConfigureInDestructor {
  bool Armed = false;
  ~ConfigureInDestructor() {
    if (Armed) Say("configure in a static destructor: " + std::to_string(LoaderConfigure(0)));
  }
};
constinit ConfigureInDestructor InDestructor;

long long HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
  }
  return static_cast<long long>(mallinfo2().uordblks);
}

struct Options {
  bool callBefore = false;
  bool callInDestructor = false;
  bool callAfter = false;
  bool dumpAtExit = false;
  bool reload = false;
  std::string occupy;
  std::string rebind;
  std::string warmUp;
  int bindAgain = 0;
};

// Everything from the first "--" on; false for an unknown option.
bool ReadOptions(int argc, char** argv, int first, Options& o) {
  for (int i = first; i < argc; ++i) {
    const std::string name = argv[i];
    const bool valued = name == "--occupy" || name == "--rebind" || name == "--warm-up" || name == "--bind-again";
    if (valued && i + 1 >= argc) return false;
    if (name == "--call-before") {
      o.callBefore = true;
    } else if (name == "--call-in-destructor") {
      o.callInDestructor = true;
    } else if (name == "--call-after") {
      o.callAfter = true;
    } else if (name == "--dump-at-exit") {
      o.dumpAtExit = true;
    } else if (name == "--reload") {
      o.reload = true;
    } else if (name == "--occupy") {
      o.occupy = argv[++i];
    } else if (name == "--rebind") {
      o.rebind = argv[++i];
    } else if (name == "--warm-up") {
      o.warmUp = argv[++i];
    } else if (name == "--bind-again") {
      o.bindAgain = std::atoi(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

bool IsLoaded(const char* path) {
  // dl_iterate_phdr allocates nothing: whatever the unload freed stays free.
  return dl_iterate_phdr(
             [](dl_phdr_info* info, size_t, void* wanted) {
               return info->dlpi_name != nullptr && std::strcmp(info->dlpi_name, static_cast<const char*>(wanted)) == 0
                          ? 1
                          : 0;
             },
             const_cast<char*>(path)) != 0;
}

// Blocks of the freed handle's size, kept for good, so that the next load
// cannot be given the freed handle's memory.
void* Occupied[256];

// Unloads the communication library and loads it again from its path, with
// LIBRARY loaded in between when one is given, and binds it; 0 or an exit
// status. Without LIBRARY nothing of the program's own is allocated between
// the unload and the load, so that the freed handle's memory is there to be
// taken again; with it, that memory is taken first: by LIBRARY and by blocks
// of the handle's own size (the handle is the loader's record of the
// library, allocated with malloc).
int Reload(wuxtest::LoaderLibraries& libs, const std::string& occupy) {
  const std::string path = platform::LibraryPath(platform::GetModuleFileNameW(libs.Com));
  const auto old = reinterpret_cast<uintptr_t>(libs.Com);
  const size_t handleSize = malloc_usable_size(libs.Com);
  if (path.empty() || !platform::FreeLibrary(libs.Com)) return 3;
  if (IsLoaded(path.c_str())) return 6;
  // As platform::LoadLibraryW loads a library.
  if (!occupy.empty()) {
    if (dlopen(occupy.c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) return 3;
    for (void*& block : Occupied) block = std::malloc(handleSize);
  }
  libs.Com = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (libs.Com == nullptr) return 3;
  Say(reinterpret_cast<uintptr_t>(libs.Com) == old ? "reloaded, same handle" : "reloaded, other handle");
  return libs.SetComDLL(libs.Com) < 0 ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int positional = 1;
  while (positional < argc && std::strncmp(argv[positional], "--", 2) != 0) ++positional;
  Options options;
  if (positional < 6 || !ReadOptions(argc, argv, positional, options)) return 2;
  const std::string mode = argv[1];
  const bool waits = mode == "return" || mode == "exit";
  if (mode != "join" && !waits) return 2;
  const int port = std::atoi(argv[3]);
  const bool flash = std::string(argv[4]) == "1";
  const int transfers = std::atoi(argv[5]);
  if (transfers < 0) return 2;
  if (waits && transfers > 0 && positional < 7) return 2;
  if (options.dumpAtExit) {
    const std::string setup = argv[2];
    const std::string dump = setup.substr(0, setup.rfind('/') + 1) + "tx_buffer.txt";
    if (dump.size() >= sizeof DumpPath) return 2;
    std::memcpy(DumpPath, dump.c_str(), dump.size() + 1);
  }

  wuxtest::LoaderLibraries libs;
  try {
    libs = wuxtest::LoadLoaderLibraries();
  } catch (const std::exception&) {
    return 3;
  }
  LoaderConfigure = libs.Configure;
  if (options.callBefore && std::atexit(ConfigureAtExitBefore) != 0) return 3;
  InDestructor.Armed = options.callInDestructor;
  TransfersLeft.store(transfers);
  if (transfers > 0 && std::atexit(CleanUpAtExit) != 0) return 3;
  if (libs.SetComDLL(libs.Com) < 0) return 3;
  if (options.callAfter && std::atexit(ConfigureAtExitAfter) != 0) return 3;
  if (options.dumpAtExit && std::atexit(SayWhetherDumped) != 0) return 3;
  if (options.reload) {
    if (const int status = Reload(libs, options.occupy); status != 0) return status;
  }
  platform::HMODULE other = libs.Com;
  if (!options.rebind.empty()) {
    other = platform::LoadLibraryW(platform::FileNameToWide(options.rebind));
    if (other == nullptr || libs.SetComDLL(other) < 0) return 3;
  }
  if (options.bindAgain > 0) {
    const long long before = HeapInUse();
    for (int i = 0; i < options.bindAgain; ++i) {
      if (libs.SetComDLL(i % 2 == 0 ? other : libs.Com) < 0) return 3;
    }
    Say("heap growth: " + std::to_string(HeapInUse() - before) + " bytes");
  }
  if (libs.Configure(port) != 1) return 4;
  if (!options.warmUp.empty()) {
    Say("warm-up result " + std::to_string(libs.wTransferFile(platform::FileNameToWide(options.warmUp), false, false)));
  }
  if (transfers == 0) {
    if (mode == "exit") std::exit(0);
    return 0;
  }

  // The thread owns everything it uses: main's locals go when main returns.
  auto transferFile = libs.wTransferFile;
  std::thread transfer([transferFile, file = platform::FileNameToWide(argv[2]), flash, transfers] {
    for (int i = 0; i < transfers; ++i) {
      const int result = transferFile(file, flash, false);
      Say("transfer result " + std::to_string(result));
      FirstTransferOver.store(true);
      TransfersLeft.fetch_sub(1);
    }
  });
  if (!waits) {
    transfer.join();
    return 0;
  }
  transfer.detach();

  if (!AwaitGo(argv[6])) return 5;
  Say(FirstTransferOver.load() ? "transfer over" : "transfer running");
  if (mode == "exit") std::exit(0);
  return 0;
}
