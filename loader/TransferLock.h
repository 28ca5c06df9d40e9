#pragma once
// One transfer at a time. The exports that use the parameter-state store,
// the header reader or the link (SetComDLL, Configure, ConfigureAddr,
// ConfigureEthernet, wTransferFile, TransferFile) hold this lock for their
// whole body, and the library's detach holds it while the store goes: a
// second caller waits for the first and then runs with its own file.
#include <mutex>

std::mutex& TransferLock();
