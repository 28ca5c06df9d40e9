#!/usr/bin/python3
"""examples/python_serial.py run as a user runs it, against the simulated
motor wux_sim on a pseudo-terminal linked as COM1 in a folder of its own.

    python_serial_example.py WUX_SIM LIBDIR EXAMPLE SETUP.qvm

Checks what the example prints and the motor's state afterwards. Prints one
line per check and a closing "N passed, N failed" line; exits 1 when a check
failed.
"""
import os
import select
import subprocess
import sys
import tempfile
import time

from checks import check, summary


def wait_for_ready(sim, seconds):
    """The simulator's first line, or "" when none came in time."""
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sim.stdout], [], [], left)[0]:
            break
        byte = os.read(sim.stdout.fileno(), 1)
        if not byte:
            break
        line += byte
    return line.decode(errors="replace").strip()


def main():
    wux_sim, libdir, example, setup = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="wux_python_example_") as work:
        link = os.path.join(work, "COM1")
        dump = os.path.join(work, "motor.txt")
        sim = subprocess.Popen([wux_sim, "--pty-link", link, "--preset", "60=7", "--dump", dump],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            ready = wait_for_ready(sim, 10)
            if not ready.startswith("ready "):
                check("the simulator is ready", ready, "ready ...")
                return 1
            # Every allocation of the interpreter lies above 4 GiB, as in a
            # position-independent Python (Debian's is not): a library handle
            # passed as a 32-bit int would be cut and crash the interpreter.
            tunables = ":".join(filter(None, [os.environ.get("GLIBC_TUNABLES"), "glibc.malloc.mmap_threshold=0"]))
            env = dict(os.environ, WUX_COM_DIR=work, GLIBC_TUNABLES=tunables)

            def run(*args):
                return subprocess.run(["/usr/bin/python3", example, libdir, *args], env=env,
                                      capture_output=True, text=True, timeout=90)

            # A value beyond 32 bits is refused before anything is sent.
            refused = run("1", "60", "99999999999", setup)
            check("a value beyond 32 bits: status", refused.returncode, 2)
            check("a value beyond 32 bits: message", refused.stderr,
                  "python_serial.py: not a number from -2147483648 to 2147483647: 99999999999\n")

            done = run("1", "60", "-123456", setup)
            check("status", done.returncode, 0)
            check("output", done.stdout.splitlines(), [
                "Wux_Com_control V1.05.049",
                "register 60: 7",
                "safe mode entered",
                "register 60: -123456",
                "safe mode left",
                f"transfer of {os.path.basename(setup)}: 1",
            ])
            check("nothing on standard error", done.stderr, "")
        finally:
            sim.terminate()
            try:
                sim.wait(timeout=30)
            except subprocess.TimeoutExpired:
                sim.kill()
                sim.wait()

        with open(dump) as f:
            state = f.read().splitlines()
    requests = [line for line in state if line.startswith("request ")]
    # The example's own requests come first: nothing from the refused run.
    check("the example's requests", requests[:5], [
        "request native read 255 60 7 width=0 answered",
        "request command entersafemode 255 0 0 width=0 answered",
        "request native write 255 60 -123456 width=4 answered",
        "request native read 255 60 -123456 width=0 answered",
        "request command exitsafemode 255 0 0 width=0 answered",
    ])
    check("the register written", "register 60 -123456" in state, True)
    check("a register of the setup file", "register 40 1500" in state, True)
    check("the transfer wrote it", "request native write 255 40 1500 width=4 answered" in requests, True)
    check("the motor left safe mode", "safemode 0" in state, True)

    return summary()


if __name__ == "__main__":
    sys.exit(main())
