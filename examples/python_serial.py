#!/usr/bin/python3
"""python_serial: both libraries from Python through ctypes, over a serial link.

    /usr/bin/python3 python_serial.py LIBDIR PORT REGISTER VALUE SETUP.qvm

LIBDIR is the folder of Wux_Com_control.so and Wux_QvmFileloader.so (build/bin,
or bin of the install prefix). PORT n is /dev/ttyS<n-1>, or the entry COM<n> of
the folder named by WUX_COM_DIR. The motor is addressed as 255.

With the communication library: reads REGISTER, enters safe mode, writes VALUE
and reads it back, leaves safe mode and closes the port. With the loader:
binds the communication library, connects and transfers SETUP.qvm without
saving in flash. Exit status 0 when every step succeeded, 1 when one failed,
2 for a bad command line.
"""
import ctypes
import os
import sys

i32 = ctypes.c_int
u8 = ctypes.c_ubyte
text = ctypes.c_char_p  # bytes in; a ctypes.create_string_buffer for bytes out
p = ctypes.POINTER


class ProfiSlaveRecord(ctypes.Structure):
    _fields_ = [("Bytes", ctypes.c_uint8 * 1312)]


# Every export of Wux_Com_control.so that Python can call: argument types.
# Each returns an int.
COM_EXPORTS = {
    "GetDLLVersion": [text, p(i32)],            # buffer of at least 10 bytes
    "SetDllPath": [text],
    "ConfigureProfibus": [i32, i32],
    "Configure": [i32, i32, i32, i32],          # port, motor address, reserved, slave address
    "ConfigureSerial": [i32, i32],
    "PortConfigure": [i32, i32, i32, i32],
    "PortConfigureExtended": [i32, i32, i32, i32, i32],
    "ChangePort": [i32],
    "SetAddress": [i32],
    "SetMotorTypeSelection": [i32],
    "SetModuleTypeSelection": [i32],
    "setCacheStatus": [u8],                     # a flag: only the lowest bit counts
    "OpenPort": [],
    "ClosePort": [],
    "CloseAll": [],
    "WriteRegister16": [i32, i32, i32],
    "WriteRegister": [i32, i32, i32],
    "PutRegister16": [i32, i32, i32],
    "PutRegister": [i32, i32, i32],
    "GetRegister16": [i32, i32, p(ctypes.c_int16)],
    "GetRegister": [i32, i32, p(ctypes.c_int32)],
    "ReadRegister16": [i32, i32],
    "ReadRegister": [i32, i32],
    "WriteNetXRegister": [i32, i32],
    "ReadNetXRegister": [i32],
    "PutNetXRegister": [i32, i32],
    "GetNetXRegister": [i32, p(ctypes.c_int32)],
    "cmd_entersafemode": [],
    "cmd_exitsafemode": [],
    "cmd_set_defaults": [],
    "cmd_write_flash": [],
    "cmd_reset": [],
    "Put_ePLC": [text, i32],                    # program bytes and their count
    "Put_ePLC_cmd": [ctypes.c_uint],
    "Get_FlashDataBlocks": [i32, i32, i32, text],  # buffer of BlockCount x 128 bytes
    "GetModuleInfo": [p(u8), p(u8)],
    "GetProfiData": [text],                     # buffer of 12 bytes
    "WriteRegisterModBus": [i32, i32, i32],
    "WriteRegisterModBusSiemens": [i32, i32, i32],
    "ReadRegisterModBus": [i32, i32],
    "ReadRegisterModBusSiemens": [i32, i32],
    "ReadRegisterModBusTCP": [i32, p(ctypes.c_int32)],
    "WriteRegisterModBusTCP": [i32, i32],
    "GetDataBlocks": [i32, i32, text],          # buffer of BlockCount x 1024 bytes
    "OpenProfiConnection": [],
    "CloseProfiConnection": [],
    "ReadProfiBusData": [p(ProfiSlaveRecord)],
    "WriteProfiBusData": [p(ProfiSlaveRecord)],
    "ReadProfiBusRegister": [i32, p(ctypes.c_int32)],
    "WriteProfiBusRegister": [i32, i32],
    "EnterATMode": [],
    "ExitPassThrough": [],
    "SaveATReset": [ctypes.c_bool],
    "IolinkMasterWakeUp": [p(i32)],
}

# Every export of Wux_QvmFileloader.so that Python can call. SetComDLL takes
# the communication library's handle as a pointer: undeclared, ctypes would
# pass it as a 32-bit int, and on a 64-bit system the loader would then
# crash the interpreter.
LOADER_EXPORTS = {
    "GetDLLVersion": [text, p(i32)],            # buffer of at least 30 bytes
    "SetComDLL": [ctypes.c_void_p],
    "Configure": [i32],
    "ConfigureAddr": [i32, i32],
    "TransferFile": [text, u8],                 # UTF-8 file name, save in flash
}


def load(path, exports):
    """The library at path with every export's argtypes and restype set."""
    lib = ctypes.CDLL(path)
    for name, argtypes in exports.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = ctypes.c_int
    return lib


MOTOR = 255  # the address every motor answers


def int32(word):
    """A whole argument as a 32-bit int (decimal, or 0x hex)."""
    try:
        value = int(word, 0)
    except ValueError:
        value = None
    if value is None or not -2**31 <= value < 2**31:
        raise ValueError(f"not a number from -2147483648 to 2147483647: {word}")
    return value


def main(argv):
    if len(argv) != 6:
        print("usage: python_serial.py LIBDIR PORT REGISTER VALUE SETUP.qvm", file=sys.stderr)
        return 2
    libdir, setup = argv[1], argv[5]
    try:
        port, register, value = (int32(word) for word in argv[2:5])
    except ValueError as e:
        print(f"python_serial.py: {e}", file=sys.stderr)
        return 2

    try:
        com = load(os.path.join(libdir, "Wux_Com_control.so"), COM_EXPORTS)
        loader = load(os.path.join(libdir, "Wux_QvmFileloader.so"), LOADER_EXPORTS)
    except OSError as e:
        print(f"python_serial.py: {e}", file=sys.stderr)
        return 1

    version = ctypes.create_string_buffer(10)
    length = ctypes.c_int(0)
    com.GetDLLVersion(version, ctypes.byref(length))
    print(f"Wux_Com_control {version.value.decode()}")

    # A serial link at 19200 baud that stays open between the calls.
    if com.Configure(port, MOTOR, 1, 5) != 1:
        print(f"COM{port} cannot be used")
        return 1
    com.setCacheStatus(1)

    try:
        current = ctypes.c_int32(0)
        if com.GetRegister(MOTOR, register, ctypes.byref(current)) != 1:
            print(f"no answer on COM{port}")
            return 1
        print(f"register {register}: {current.value}")

        # The write in safe mode; safe mode is left whether it worked or not.
        if com.cmd_entersafemode() != 1:
            print("entering safe mode failed")
            return 1
        print("safe mode entered")
        written = com.PutRegister(MOTOR, register, value) == 1 and \
            com.GetRegister(MOTOR, register, ctypes.byref(current)) == 1
        left = com.cmd_exitsafemode() == 1
        if not written:
            print(f"writing register {register} failed")
            return 1
        print(f"register {register}: {current.value}")
        if not left:
            print("leaving safe mode failed")
            return 1
        print("safe mode left")
    finally:
        com.ClosePort()

    if loader.SetComDLL(com._handle) != 0:
        print("the loader cannot bind the communication library")
        return 1
    if loader.Configure(port) != 1:
        print(f"no motor on COM{port}")
        return 1
    result = loader.TransferFile(os.fsencode(setup), 0)
    print(f"transfer of {os.path.basename(setup)}: {result}")
    return 0 if result == 1 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
