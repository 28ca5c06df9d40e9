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


def install_serial_stand_in():
    """pymodbus's server module imports serial_asyncio, which Debian ships
    apart (python3-serial-asyncio, only recommended by python3-pymodbus).
    Where it is missing, this small stand-in over pyserial takes its place:
    create_serial_connection with a transport that reads when the line is
    readable and writes straight through."""
    try:
        import serial_asyncio  # noqa: F401
        return
    except ImportError:
        pass
    import types

    import serial

    class SerialTransport(asyncio.Transport):
        def __init__(self, loop, protocol, line):
            super().__init__()
            self.serial = line
            self._loop = loop
            self._protocol = protocol
            loop.add_reader(line.fileno(), self._readable)

        def _readable(self):
            try:
                data = os.read(self.serial.fileno(), 4096)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            if data:
                self._protocol.data_received(data)

        def write(self, data):
            self.serial.write(data)

        def close(self):
            self._loop.remove_reader(self.serial.fileno())
            self.serial.close()

        def get_extra_info(self, name, default=None):
            return default

    async def create_serial_connection(loop, protocol_factory, *args, **kwargs):
        line = serial.serial_for_url(*args, **kwargs)
        protocol = protocol_factory()
        transport = SerialTransport(loop, protocol, line)
        loop.call_soon(protocol.connection_made, transport)
        return transport, protocol

    sys.modules["serial_asyncio"] = types.SimpleNamespace(create_serial_connection=create_serial_connection)


install_serial_stand_in()

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.framer.socket_framer import ModbusSocketFramer  # noqa: E402
from pymodbus.server import StartAsyncSerialServer, StartAsyncUdpServer  # noqa: E402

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
