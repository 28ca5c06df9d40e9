#pragma once
// States of the PROFIBUS DP worker thread, held in TWuxCom::WorkerState.
// Callers set wsOpenRequested and wsClose; the worker thread sets the rest.
// 5 and 13 are not used; a value without a name behaves like wsIdle.
enum TWorkerState : int {
  wsIdle = 0,
  wsOpenRequested = 1,
  wsLoadDriver = 2,
  wsAwaitSlave = 3,
  wsFault = 4,
  wsOpenSlave = 6,
  wsReadStart = 7,
  wsReadPoll = 8,
  wsWriteStart = 9,
  wsWritePoll = 10,
  wsHandshakeClear = 11,
  wsClose = 12,
  wsConnected = 14,
};
