"""An independent Modbus peer for the tests: a pymodbus server.

    pymodbus_peer.py udp HOST PORT [options]    MBAP frames in UDP datagrams
    pymodbus_peer.py rtu DEVICE BAUD [options]  RTU frames on a serial line

Options: --unit N (the slave or unit it answers, default 1), --words N (size
of its holding-register table, default 65536), --set ADDR=VALUE (a word;
repeatable).

Prints "ready" once it serves, then answers lines on standard input:
"get ADDR" prints the word at ADDR, "quit" (or the end of input) ends it.
Run it with /usr/bin/python3, which sees Debian's python3-pymodbus.
"""
import argparse
import asyncio
import logging
import os
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server import StartAsyncSerialServer, StartAsyncUdpServer

HOLDING_REGISTERS = 3


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["udp", "rtu"])
    p.add_argument("where")
    p.add_argument("number", type=int)
    p.add_argument("--unit", type=int, default=1)
    p.add_argument("--words", type=int, default=65536)
    p.add_argument("--set", action="append", default=[])
    return p.parse_args()


async def serve(args):
    words = ModbusSequentialDataBlock(0, [0] * args.words)
    slave = ModbusSlaveContext(hr=words, zero_mode=True)
    for item in args.set:
        addr, value = (int(x, 0) for x in item.split("="))
        slave.setValues(HOLDING_REGISTERS, addr, [value & 0xFFFF])
    context = ModbusServerContext(slaves={args.unit: slave}, single=False)

    if args.mode == "udp":
        server = await StartAsyncUdpServer(context=context, address=(args.where, args.number),
                                           framer=ModbusSocketFramer, defer_start=True)
        asyncio.create_task(server.serve_forever())
        await server.serving
    else:
        server = await StartAsyncSerialServer(context=context, framer=ModbusRtuFramer, port=args.where,
                                              baudrate=args.number, defer_start=True)
        await server.start()
        if server.transport is None:
            raise SystemExit("cannot open " + args.where)
    print("ready", flush=True)

    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        cmd = line.split()
        if not cmd or cmd[0] == "quit":
            break
        if cmd[0] == "get":
            print(slave.getValues(HOLDING_REGISTERS, int(cmd[1], 0), 1)[0], flush=True)


def main():
    logging.disable(logging.CRITICAL)
    asyncio.run(serve(parse()))
    sys.stdout.flush()
    os._exit(0)  # no waiting for the server's tasks to wind down


if __name__ == "__main__":
    main()
