#pragma once
// One transfer at a time, in the order the callers came. The exports that
// use the parameter-state store, the header reader or the link (SetComDLL,
// Configure, ConfigureAddr, ConfigureEthernet, wTransferFile, TransferFile)
// hold this lock for their whole body, and the library's detach holds it
// while the store goes: a second caller waits for the first and then runs
// with its own file. It is a turn lock (platform/TurnLock.h): a caller waits
// for at most the calls already running or waiting when it came.
#include "platform/TurnLock.h"

platform::TurnLock& TransferLock();

// Process exit while another thread is inside a transfer: the exit handler
// registered here takes its turn, so it waits for that transfer and the
// calls already waiting, and then closes the library's exports: every call
// that gets its turn after it returns its failure at once (TransfersHeld),
// on any thread, the exiting one included (an exit handler registered
// earlier, a static destructor). So no call starts against a communication
// library that is about to go, and none waits for ever.
//
// Exit handlers run in the reverse order of their registration, before any
// library's own teardown; ours is registered at the first binding, after the
// library's static objects, which therefore outlive every transfer. Once
// per load of this library, however often it binds. Call with TransferLock
// held.
void HoldTransfersAtExit();
// True once the exit handler has had its turn.
bool TransfersHeld();
