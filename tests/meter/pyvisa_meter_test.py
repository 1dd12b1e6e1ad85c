#!/usr/bin/env python3
"""PyVISA (pyvisa-py backend) reads the simulated meter over TCP and over its pseudo-terminal,
as it reads a bench multimeter: identity, a measurement, the error queue.

Usage: pyvisa_meter_test.py QVSIM
"""
import subprocess
import sys
import time

import pyvisa


def start_qvsim(qvsim):
    # Second family at load 5: input code 10500, 12 mA by the default table; the stage is
    # 0.5 % high, so the loop carries 12.06 mA.
    proc = subprocess.Popen(
        [qvsim, "--family", "2", "--load", "5", "--meter", "--loop-gain", "0.5",
         "--meter-ident", "ACME,DMM-7,MY1234,1.0"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    found = {}
    deadline = time.monotonic() + 10
    while ("meter" not in found or "meter-tcp" not in found) and time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        key, _, value = line.strip().partition(" ")
        found[key] = value
    if "meter" not in found or "meter-tcp" not in found:
        proc.kill()
        sys.exit("qvsim did not announce its meter: %r" % found)
    return proc, found["meter"], found["meter-tcp"]


def check(resource, where):
    resource.read_termination = "\n"
    resource.write_termination = "\n"
    resource.timeout = 3000
    idn = resource.query("*IDN?")
    assert idn == "ACME,DMM-7,MY1234,1.0", (where, idn)
    amps = float(resource.query("MEAS:CURR:DC?"))
    assert abs(amps - 0.01206) < 1e-9, (where, amps)
    resource.write("CONF:CURR:DC")
    amps = float(resource.query("READ?"))
    assert abs(amps - 0.01206) < 1e-9, (where, amps)
    assert resource.query("SYST:ERR?").startswith("+0,"), where
    resource.write("VOLT:NONSENSE")
    assert resource.query("SYST:ERR?").startswith("-113,"), where
    # Two queries in one message, one answer joined by ";".
    assert resource.query("*OPC?;*IDN?") == "1;ACME,DMM-7,MY1234,1.0", where
    resource.close()


def main():
    proc, pty, tcp = start_qvsim(sys.argv[1])
    try:
        host, port = tcp.split(":")
        rm = pyvisa.ResourceManager("@py")
        check(rm.open_resource("TCPIP::%s::%s::SOCKET" % (host, port)), "tcp")
        check(rm.open_resource("ASRL%s::INSTR" % pty), "pty")
        rm.close()
    finally:
        proc.stdin.write("quit\n")
        proc.stdin.flush()
        proc.wait(timeout=10)
    print("ok")


if __name__ == "__main__":
    main()
