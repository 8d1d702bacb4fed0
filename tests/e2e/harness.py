"""Runs the built program for the end-to-end tests: on pipes, in tmux, and in a network namespace of its own.

A script derives its cases from Case and ends with main(), or main(network=True) if it needs TAP devices.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("ZAV_BUILD", Path(__file__).parents[2] / "build" / "release"))
PATIENCE = 30  # seconds; only a failing test ever waits this long
SKIPPED = 77

HOST_IP, STATION_IP = "192.0.2.1", "192.0.2.2"


def run(*argv, **options):
    """Runs a host command, which must succeed, and gives its output."""
    options = {"timeout": PATIENCE, "text": True} | options
    done = subprocess.run([str(word) for word in argv], capture_output=True, **options)
    assert done.returncode == 0, f"{argv} ended with {done.returncode}:\n{done.stdout}{done.stderr}"
    return done.stdout


def wait_for(condition, what="the condition", timeout=PATIENCE):
    """Polls until the condition gives something true, and returns that. `what` may be a function."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        assert time.monotonic() < deadline, f"timed out waiting for {what() if callable(what) else what}"
        time.sleep(0.02)
    return result


def write_files(root, files):
    for name, contents in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(contents if isinstance(contents, bytes) else contents.encode("latin-1"))


class Station:
    """A running station whose console is a pair of pipes."""

    def __init__(self, root, options=(), program="zav", env=None, prefix=()):
        self.root = root
        self.output = ""  # everything so far
        self._seen = 0
        self.process = subprocess.Popen([*prefix, BUILD / program, "-d", root, *options], cwd=root, bufsize=0,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        env=os.environ | (env or {}))
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while data := self.process.stdout.read(65536):
            self.output += data.decode("latin-1")

    def type(self, keys):
        self.process.stdin.write(keys.encode("latin-1"))

    def expect(self, pattern, timeout=PATIENCE):
        """Waits for a regular expression in the output that follows the last match, and gives the match."""
        search = re.compile(pattern, re.DOTALL).search
        match = wait_for(lambda: search(self.output, self._seen),
                         lambda: f"{pattern!r} in:\n{self.output[self._seen:][-4000:]}", timeout)
        self._seen = match.end()
        return match

    def command(self, line):
        """Types a line at the "net> " prompt, and gives what is printed up to the next one."""
        self._seen = len(self.output)
        self.type(line + "\n")
        return self.expect(re.escape(line) + r"\n(.*?)net> ")[1]

    def await_report(self, line, pattern, timeout=PATIENCE):
        """Repeats a command until what it prints matches."""
        return wait_for(lambda: re.search(pattern, self.command(line)),
                        lambda: f"{pattern!r} in:\n{self.command(line)}", timeout)

    def wait(self):
        """Waits for the program to end, and gives its exit status."""
        status = self.process.wait(PATIENCE)
        self._reader.join(PATIENCE)
        return status

    def stop(self):
        """Shuts the station down. It must end well, which it does not after a sanitizer's report."""
        with self.process:
            try:
                ended_by_test = self.process.returncode is not None
                self.process.terminate()
                assert self.wait() == 0 or ended_by_test, f"the station failed:\n{self.output[-8000:]}"
            finally:
                self.process.kill()


class Terminal:
    """A shell command in a tmux of its own."""

    def __init__(self, root, command, rows=25):
        self.root = root
        self._tmux = ("tmux", "-u", "-f", "/dev/null", "-S", root / "tmux.sock")
        run(*self._tmux, "new-session", "-d", "-x", 80, "-y", rows, "-c", root, "sh", "-c", command)

    def tmux(self, *words):
        return run(*self._tmux, *words)

    def press(self, *keys):
        """Keys by their tmux names: "Enter", "F10", "C-u"."""
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", "--", text.replace("\n", "\r"))

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def expect(self, pattern):
        return wait_for(lambda: re.search(pattern, self.screen(), re.MULTILINE),
                        lambda: f"{pattern!r} on:\n{self.screen()}")

    def stop(self):
        subprocess.run([*self._tmux, "kill-server"], capture_output=True)


class Case(unittest.TestCase):
    """Whatever a test starts or makes through these methods is gone when it ends."""

    maxDiff = None

    def directory(self, files=None):
        holder = tempfile.TemporaryDirectory(prefix="zav-", ignore_cleanup_errors=True)
        self.addCleanup(holder.cleanup)
        write_files(Path(holder.name), files or {})
        return Path(holder.name)

    def root(self, startup="", machine="", files=None):
        return self.directory({"autoexec.zav": startup, "machine.cfg": machine} | (files or {}))

    def station(self, startup="", machine="", files=None, root=None, **options):
        """Starts a station, in a new root directory or in `root` as it is, and waits for its prompt."""
        station = Station(root or self.root(startup, machine, files), **options)
        self.addCleanup(station.stop)
        station.expect("net> ")
        return station

    def terminal(self, startup="", machine="", files=None, rows=25, shell="exec {zav}"):
        """Starts a station on a terminal, and waits for its prompt."""
        root = self.root(startup, machine, files)
        terminal = Terminal(root, shell.format(zav=shlex.join([str(BUILD / "zav"), "-d", str(root)])), rows)
        self.addCleanup(terminal.stop)
        terminal.expect("^net>")
        return terminal

    def converse(self, station, address):
        """A ping, and a line there and back over TCP, to a host that runs the echo server."""
        line = "".join(f"{n:03d}." for n in range(50))
        station.type(f"ping {address}\n")
        station.expect(f"{address}: rtt")
        station.type(f"telnet {address} 7\n")
        station.expect("connected to")
        station.type(line + "\n")
        station.expect(f"{line}.*{line}")
        station.type("\x1d")
        station.expect("net> ")
        station.command("reset")

    def tap(self, name="zav0", address=HOST_IP):
        """A TAP device whose host side has the address, in a /24."""
        run("ip", "tuntap", "add", name, "mode", "tap")
        self.addCleanup(subprocess.run, ["ip", "link", "delete", name], capture_output=True)
        run("ip", "link", "set", name, "addrgenmode", "none")
        run("ip", "address", "add", address + "/24", "dev", name)
        run("ip", "link", "set", name, "up")

    def lan_station(self, startup="", machine="", files=None, **options):
        """A station at STATION_IP on interface eth0, which the host reaches from HOST_IP."""
        self.tap()
        station = self.station(f"ip address {STATION_IP}\nattach packet 0x60 eth0 5 1500\n"
                               f"ifconfig eth0 netmask 0xffffff00\n{startup}",
                               f"packet 0x60 1 tap zav0\n{machine}", files, **options)
        run("ping", "-c", "1", "-i", "0.1", "-w", PATIENCE - 1, STATION_IP)
        return station

    def wired_stations(self, startup_a="", startup_b="", files_a=None, files_b=None):
        """Two stations, 198.51.100.1 and .2, whose interfaces eth0 are joined by a wire. It needs no privilege."""
        wire = self.directory()
        return [self.station(f"ip address 198.51.100.{number}\nattach packet 0x60 eth0 5 1500\n"
                             f"ifconfig eth0 netmask 0xffffff00\n{startup}",
                             f"packet 0x60 1 wire {wire}/{number}.sock {wire}/{3 - number}.sock\n", files)
                for number, startup, files in ((1, startup_a, files_a), (2, startup_b, files_b))]


def main(network=False):
    """With `network`, the script first moves into network and mount namespaces of its own."""
    if network and "ZAV_IN_NAMESPACE" not in os.environ:
        probe = subprocess.run(["unshare", "-nm", "ip", "tuntap", "add", "probe", "mode", "tap"], capture_output=True)
        if probe.returncode != 0:
            print("skipped: no privilege to make a network namespace with a TAP device")
            sys.exit(1 if os.environ.get("CI") == "true" else SKIPPED)
        os.execvpe("unshare", ["unshare", "-nm", sys.executable, "-B", *sys.argv], os.environ | {"ZAV_IN_NAMESPACE": "1"})
    if network:
        run("ip", "link", "set", "lo", "up")
    unittest.main()
