// A program that ends while another of its threads is inside a transfer:
// both libraries loaded from the build's folder and bound by name as the
// console program binds them, the motor on COM<port> of WUX_COM_DIR.
//
//   exit_during_transfer MODE SETUP.qvm PORT FLASH TRANSFERS [GO]
//
// A second thread transfers SETUP.qvm TRANSFERS times, one after the other
// (with the flash save when FLASH is 1), and prints "transfer result N"
// after each, if the process still lives by then. MODE join: main waits for
// that thread and returns 0. MODE return or exit: main reads one byte from
// the FIFO GO, says whether the first transfer still runs ("transfer
// running" or "transfer over"), and returns 0 from main or calls exit(0)
// without waiting for the thread.
//
// At exit a clean-up of the program's own, registered between loading the
// libraries and binding them, runs after the loader's exit handler and
// before the communication library's. It waits up to 0.5 s for the end of
// the transfer that ran when main ended, which should be over by then; if
// that transfer still runs, it says "transfer still running at exit" and
// returns. Otherwise it gives a later transfer up to 1 s to reach the motor
// or to be refused while the communication library still lives, and says
// how many have not returned ("transfers left at exit: N").
//
// Other exit statuses: 2 wrong arguments, 3 libraries not loadable or not
// bindable, 4 no connection, 5 no go signal.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "platform/Text.h"
#include "tests/support/LoaderLibraries.h"
#include "tests/support/Timing.h"

namespace {

// The transfer thread notes the end of a transfer just after the call
// returns, and so after the loader's exit handler got its turn.
constexpr int NoteMs = 500;
constexpr int LaterTransferMs = 1000;

// Trivially destructible: the transfer thread may still change them while
// the process exits.
std::atomic<int> TransfersLeft{0};
std::atomic<bool> FirstTransferOver{false};

// One line straight to standard output, unbuffered: the transfer thread
// writes too, also while exit tears down the C++ streams.
void Say(const std::string& text) {
  const std::string line = text + "\n";
  if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return;
}

void CleanUpAtExit() {
  if (!wuxtest::WaitFor([] { return FirstTransferOver.load(); }, NoteMs)) {
    Say("transfer still running at exit");
    return;
  }
  wuxtest::WaitFor([] { return TransfersLeft.load() == 0; }, LaterTransferMs);
  Say("transfers left at exit: " + std::to_string(TransfersLeft.load()));
}

// Blocks until the test writes one byte into the FIFO.
bool AwaitGo(const char* fifo) {
  const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte = 0;
  const bool got = read(fd, &byte, 1) == 1;
  close(fd);
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const std::string mode = argv[1];
  const bool waits = mode == "return" || mode == "exit";
  if (mode != "join" && !waits) return 2;
  if (waits && argc < 7) return 2;
  const int port = std::atoi(argv[3]);
  const bool flash = std::string(argv[4]) == "1";
  const int transfers = std::atoi(argv[5]);
  if (transfers < 1) return 2;

  wuxtest::LoaderLibraries libs;
  try {
    libs = wuxtest::LoadLoaderLibraries();
  } catch (const std::exception&) {
    return 3;
  }
  TransfersLeft.store(transfers);
  if (std::atexit(CleanUpAtExit) != 0) return 3;
  if (libs.SetComDLL(libs.Com) < 0) return 3;
  if (libs.Configure(port) != 1) return 4;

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
