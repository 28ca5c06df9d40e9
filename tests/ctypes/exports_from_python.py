#!/usr/bin/python3
"""Both libraries called from Python through ctypes, as a Python caller uses
them. An exception that left an export would end this process (it cannot
pass through the C frames of ctypes); every export must answer its failure
result instead, and the process goes on.

    exports_from_python.py COM_LIBRARY LOADER_LIBRARY QVMGEN

Prints one line per check and a closing "N passed, N failed" line; exits 1
when a check failed.
"""
import ctypes
import os
import subprocess
import sys
import tempfile

from checks import check, summary


def bind(lib, name, argtypes):
    fn = getattr(lib, name)
    fn.argtypes = argtypes
    fn.restype = ctypes.c_int
    return fn


def main():
    com_path, loader_path, qvmgen = sys.argv[1:4]
    work = tempfile.TemporaryDirectory(prefix="wux_ctypes_")
    com_dir = os.path.join(work.name, "com")
    os.mkdir(com_dir)
    # COM<n> opens WUX_COM_DIR/COM<n>: COM5 and COM6 stay missing.
    os.environ["WUX_COM_DIR"] = com_dir

    com = ctypes.CDLL(com_path)
    i32 = ctypes.c_int
    p = ctypes.POINTER
    c = {}
    for name, args in [
        ("setCacheStatus", [i32]), ("SetDllPath", [ctypes.c_char_p]), ("ConfigureSerial", [i32, i32]),
        ("Configure", [i32, i32, i32, i32]), ("ChangePort", [i32]), ("PortConfigure", [i32] * 4),
        ("GetRegister", [i32, i32, p(ctypes.c_int32)]), ("GetRegister16", [i32, i32, p(ctypes.c_int16)]),
        ("PutRegister", [i32] * 3), ("PutRegister16", [i32] * 3), ("WriteRegister", [i32] * 3),
        ("WriteRegister16", [i32] * 3), ("GetNetXRegister", [i32, p(ctypes.c_int32)]),
        ("PutNetXRegister", [i32, i32]), ("WriteNetXRegister", [i32, i32]), ("ReadNetXRegister", [i32]),
        ("WriteRegisterModBus", [i32] * 3), ("WriteRegisterModBusSiemens", [i32] * 3),
        ("ReadRegisterModBus", [i32, i32]), ("ReadRegisterModBusSiemens", [i32, i32]),
        ("WriteRegisterModBusTCP", [i32, i32]), ("GetDataBlocks", [i32, i32, ctypes.c_char_p]),
        ("EnterATMode", []), ("cmd_set_defaults", []), ("GetDLLVersion", [ctypes.c_char_p, p(i32)]),
    ]:
        c[name] = bind(com, name, args)

    # A flag is one byte of which only the lowest bit counts.
    check("setCacheStatus(2)", c["setCacheStatus"](2), 0)
    check("setCacheStatus(3)", c["setCacheStatus"](3), 1)
    check("setCacheStatus(0x100)", c["setCacheStatus"](0x100), 0)

    # A folder named like a library is still a folder.
    folder = os.path.join(work.name, "drivers.dll")
    os.mkdir(folder)
    check("SetDllPath(folder ending in .dll)", c["SetDllPath"](folder.encode()), 1)

    # A serial link on a port that cannot be opened: every re-open throws
    # inside the library.
    check("ConfigureSerial(5)", c["ConfigureSerial"](5, 19200), 1)
    v32 = ctypes.c_int32(7)
    v16 = ctypes.c_int16(7)
    blocks = ctypes.create_string_buffer(1024)
    for name, call, expected in [
        ("GetRegister", lambda: c["GetRegister"](1, 1, ctypes.byref(v32)), 0),
        ("GetRegister16", lambda: c["GetRegister16"](1, 1, ctypes.byref(v16)), 0),
        ("PutRegister", lambda: c["PutRegister"](1, 1, 1), 0),
        ("PutRegister16", lambda: c["PutRegister16"](1, 1, 1), 0),
        ("WriteRegister", lambda: c["WriteRegister"](1, 1, 1), 0),
        ("WriteRegister16", lambda: c["WriteRegister16"](1, 1, 1), 0),
        ("GetNetXRegister", lambda: c["GetNetXRegister"](0x30000, ctypes.byref(v32)), 0),
        ("PutNetXRegister", lambda: c["PutNetXRegister"](0x30000, 1), 0),
        ("WriteNetXRegister", lambda: c["WriteNetXRegister"](0x30000, 1), 0),
        ("ReadNetXRegister", lambda: c["ReadNetXRegister"](0x30000), 0),
        ("WriteRegisterModBus", lambda: c["WriteRegisterModBus"](1, 1, 1), 0),
        ("WriteRegisterModBusSiemens", lambda: c["WriteRegisterModBusSiemens"](1, 1, 1), 0),
        ("ReadRegisterModBus", lambda: c["ReadRegisterModBus"](1, 1), 0),
        ("ReadRegisterModBusSiemens", lambda: c["ReadRegisterModBusSiemens"](1, 1), 0),
        ("WriteRegisterModBusTCP", lambda: c["WriteRegisterModBusTCP"](1, 1), 0),
        ("GetDataBlocks", lambda: c["GetDataBlocks"](0, 1, blocks), 0),
        ("EnterATMode", lambda: c["EnterATMode"](), 0),
        ("cmd_set_defaults", lambda: c["cmd_set_defaults"](), 0),
        ("ChangePort(6)", lambda: c["ChangePort"](6), 0),
    ]:
        check(name + " on a port that cannot be opened", call(), expected)
    check("GetRegister left the value alone", v32.value, 7)

    # An open line (a pseudo-terminal as COM4) that refuses a setting, and a
    # move from it to a port that cannot be opened.
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), os.path.join(com_dir, "COM4"))
    check("ChangePort(4)", c["ChangePort"](4), 1)
    check("PortConfigure(12345 baud)", c["PortConfigure"](12345, 0, 0, 8), 0)
    check("Configure(6) from an open port", c["Configure"](6, 1, 1, 5), 0)

    # The loader: a transfer whose debug dump cannot be written.
    loader = ctypes.CDLL(loader_path)
    set_com = bind(loader, "SetComDLL", [ctypes.c_void_p])
    transfer = bind(loader, "TransferFile", [ctypes.c_char_p, ctypes.c_ubyte])
    check("SetComDLL", set_com(com._handle), 0)
    setup = os.path.join(work.name, "setup.qvm")
    subprocess.run([qvmgen, "-", setup], input=b"motor 80\nmodule 0\n", check=True)
    os.mkdir(os.path.join(work.name, "tx_buffer.txt"))
    os.environ["QFDebug"] = "1"
    check("TransferFile with a dump that cannot be written", transfer(setup.encode(), 0), -2)
    del os.environ["QFDebug"]

    # The process goes on, and so does the library.
    text = ctypes.create_string_buffer(16)
    length = ctypes.c_int(0)
    check("GetDLLVersion afterwards", (c["GetDLLVersion"](text, ctypes.byref(length)), text.value),
          (1, b"V1.05.049"))
    os.close(master)
    os.close(slave)

    return summary()


if __name__ == "__main__":
    sys.exit(main())
