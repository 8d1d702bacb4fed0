"""The station on serial lines: this script is the KISS modem, or the terminal at the far end."""
import errno
import os
import select
import subprocess
import termios
import time
import tty
from pathlib import Path

import harness
from harness import PATIENCE, wait_for

KISS_LINE = "ax25 mycall N0CALL-1\nip address 192.0.2.2\nattach asy 3f8 4 ax25 ax0 1024 256 9600\n"

# UI commands with PID CD. W1AW, at 192.0.2.1, asks QST for 192.0.2.2, and N0CALL-1 answers (RFC 826).
WHO_HAS = bytes.fromhex("c0 00  a2a6a8404040e0 ae6282ae404061 03 cd  0003 00cc 07 04 0001"
                        "ae6282ae404060 dbdc000201  00000000000000 dbdc000202  c0")
IS_AT = bytes.fromhex("c0 00  ae6282ae4040e0 9c608682989863 03 cd  0003 00cc 07 04 0002"
                      "9c608682989862 dbdc000202  ae6282ae404061 dbdc000201  c0")


def receive(line, count):
    data = b""
    while len(data) < count and select.select([line], [], [], PATIENCE)[0]:
        data += line.read(count - len(data))
    return data


def nothing_more(line):
    """True if the line holds no further byte, also once the station's end of it has gone."""
    os.set_blocking(line.fileno(), False)
    try:
        return not line.read(1)
    except OSError as error:
        return error.errno == errno.EIO
    finally:
        os.set_blocking(line.fileno(), True)


def send(line, data):
    while data:
        data = data[line.write(data):]


def cpu_seconds_in_a_second(station):
    def used():
        fields = Path(f"/proc/{station.process.pid}/stat").read_text().rpartition(")")[2].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    before = used()
    time.sleep(1)
    return used() - before


class Serial(harness.Case):
    def line(self, fd):
        return self.enterContext(open(fd, "r+b", buffering=0))

    def modem(self):
        """A software modem's end of a pty, and the name of the other end."""
        ours, theirs = os.openpty()
        tty.setraw(theirs)
        return self.line(ours), os.ttyname(self.line(theirs).fileno())

    def test_a_kiss_modem_is_driven_at_its_speed_and_a_flood_overruns_nothing(self):
        modem, device = self.modem()
        station = self.station(KISS_LINE + "param ax0 txdelay 30\n", f"uart 3f8 4 device {device}\n")
        self.assertEqual(termios.tcgetattr(modem)[5], termios.B9600)
        self.assertEqual(receive(modem, 4), bytes.fromhex("c0 01 1e c0"))

        chatter = bytes.fromhex("c0 00 86a240404040e0 ae6282ae404061 03 f0") + b"x" * 200 + b"\xc0"
        send(modem, chatter * 2000 + WHO_HAS)
        self.assertEqual(receive(modem, len(IS_AT)).hex(" "), IS_AT.hex(" "))
        self.assertIn("IN:\t2001 pkts", station.command("ifconfig ax0"))
        self.assertRegex(station.command("asystat"),
                         r"ax0: \[NS16550A\] \[trigger 0xc0\] 9600 bps\n RX: .* 0 hw over, .* 0 sw over")

        station.type("param ax0 return\nexit\n")
        self.assertEqual(receive(modem, 4), bytes.fromhex("c0 ff 00 c0"))

    def test_what_waits_on_the_line_goes_out_before_the_station_ends(self):
        """The TNC is handed back to its firmware just before the stop: typed with it, from a file, or by a signal.
        What the far end has not yet taken goes out too, in order, and so does what the far end of a pty of the
        station's own has not read, which its hang-up would throw away."""
        lines = [f"comm ax0 {n:03d}{'x' * 200}" for n in range(500)]  # far more than a pty holds
        sent = "".join(line[len("comm ax0 "):] + "\r" for line in lines).encode() + b"\xc0\xff\x00\xc0"
        keys = "".join(line + "\n" for line in lines) + "param ax0 return\n"
        for stop, back_end in (("typed", "device"), ("source", "device"), ("SIGTERM", "device"), ("typed", "pty"),
                               ("SIGTERM", "pty")):
            with self.subTest(stop=stop, back_end=back_end):
                if back_end == "device":
                    modem, device = self.modem()
                station = self.station(KISS_LINE, f"uart 3f8 4 device {device}\n" if back_end == "device" else
                                       "uart 3f8 4 pty com1\n", files={"bye.zav": keys + "exit\n"})
                if back_end == "pty":
                    modem = self.line(os.open(station.root / "com1", os.O_RDWR | os.O_NOCTTY))
                    station.await_report("asystat", r"\[rlsd line control\]")
                if stop == "typed":
                    station.type(keys + "exit\n")
                elif stop == "source":
                    station.type("source bye.zav\n")
                else:
                    station.type(keys)
                    station.expect("Return: 0\n")
                    station.process.terminate()
                    station.await_report("ps", " shutdown\n")  # which waits for the far end to take the rest
                self.assertEqual(receive(modem, len(sent)), sent)
                self.assertEqual(station.wait(), 0)
                self.assertTrue(nothing_more(modem))

    def test_a_line_whose_far_end_has_gone_costs_no_cpu(self):
        modem, device = self.modem()
        station = self.station(KISS_LINE + "attach asy 2f8 3 raw tty 256 256 9600\n",
                               f"uart 3f8 4 device {device}\nuart 2f8 3 pty com2\nuart 3e8 5 pty unused\n")
        for name in "com2", "unused":
            with open(os.open(station.root / name, os.O_RDWR | os.O_NOCTTY), "wb") as caller:
                caller.write(b"x" * 2000)
        modem.close()
        station.await_report("asystat", r"ax0: .*\[rlsd line control\]")
        station.command("comm ax0 anybody")
        station.command("comm tty anybody")
        self.assertLess(cpu_seconds_in_a_second(station), 0.1)
        self.assertEqual(station.command("asystat").count(" 8 chr, 0 q,"), 2)

    def test_tip_is_a_terminal_on_a_pty_and_its_link_goes_with_the_station(self):
        station = self.station(KISS_LINE, "uart 3f8 4 pty com1\n")
        tnc = self.line(os.open(station.root / "com1", os.O_RDWR | os.O_NOCTTY))
        station.type("tip ax0\n")
        station.type("KISS ON\n")
        self.assertEqual(receive(tnc, 8), b"KISS ON\r")
        send(tnc, b"KISS was OFF\r\ncmd:")
        station.expect("KISS was OFF\r?\ncmd:")

        station.type("\x1dreset 1\n")
        wait_for(lambda: "tip out" not in station.command("ps"))
        send(tnc, WHO_HAS)
        self.assertEqual(receive(tnc, len(IS_AT)), IS_AT)

        station.type("exit\n")
        self.assertEqual(station.wait(), 0)
        self.assertFalse((station.root / "com1").is_symlink())

    def test_a_uart_line_that_cannot_be_used_ends_start_up(self):
        for line, reason in (("uart 3f8 4 device nothing", "nothing: No such file"),
                             ("uart 3f8 4 device /dev/null", "not a serial port"),
                             ("uart 3f8 4 pty autoexec.zav", "File exists"),
                             ("uart 3f8 4 wire a b", "device or pty"),
                             ("uart 2fc 4 pty com1", "another device")):
            root = self.root(machine=f"uart 2f8 3 pty com2\n{line}\n")
            done = subprocess.run([harness.BUILD / "zav", "-d", root], stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True, timeout=PATIENCE)
            self.assertEqual(done.returncode, 1, line)
            self.assertRegex(done.stderr, f"machine.cfg:2: .*{reason}")


if __name__ == "__main__":
    harness.main()
