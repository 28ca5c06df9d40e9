#pragma once
// One transfer at a time, in the order the callers came. The exports that
// use the parameter-state store, the header reader or the link (SetComDLL,
// Configure, ConfigureAddr, ConfigureEthernet, wTransferFile, TransferFile)
// hold this lock for their whole body, and the library's detach holds it
// while the store goes: a second caller waits for the first and then runs
// with its own file. It is a turn lock (platform/TurnLock.h): a caller waits
// for at most the calls already running or waiting when it came.
#include "platform/Module.h"
#include "platform/TurnLock.h"

platform::TurnLock& TransferLock();

// Process exit while another thread is inside a transfer: the exit handler
// registered here waits for that transfer (and the calls already waiting
// for their turn), then keeps the lock, so that no call starts against a
// communication library that is about to go. The communication library
// registers its own exit handler, which destroys its instance, when it is
// loaded; exit handlers run in the reverse order of their registration, so
// ours is registered when a communication library is bound for the first
// time (once per library, however often it is bound again). Call with
// TransferLock held.
void HoldTransfersAtExit(platform::HMODULE ComLibrary);
// True once the exit handler holds the lock for good.
bool TransfersHeld();
