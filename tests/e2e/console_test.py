"""The console, on pipes and on a real terminal, and the ways in which the program starts and ends."""
import os
import re
import signal
import subprocess
import time
from pathlib import Path

from harness import BUILD, PATIENCE, Case, main, wait_for


def cpu_ns(pid):
    return int(Path(f"/proc/{pid}/schedstat").read_text().split()[0])


class Pipes(Case):
    def zav(self, root, *options, keys="exit\n"):
        return subprocess.run([BUILD / "zav", "-d", root, *options], input=keys, capture_output=True, text=True,
                              timeout=PATIENCE)

    def test_every_piped_line_runs_in_order(self):
        keys = "".join(f"motd {n}\nmotd\n" for n in range(500))
        done = self.zav(self.root(), keys=keys + "ps\nmemory status\nexit\n")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith("VORN ZAV version 911229 (ZANDUR v2.0m)\n"))
        self.assertEqual(re.findall(r"^\d+$", done.stdout, re.MULTILINE), [str(n) for n in range(500)])
        self.assertRegex(done.stdout, r"(?s)cmdintrp\nnet> memory status\nheap size.*Ibuffail 0\nnet> exit\n$")

    def test_after_the_end_of_input_it_idles_until_told_to_stop(self):
        for stop in signal.SIGTERM, signal.SIGHUP:
            station = self.station("log zav.log\n")
            station.process.stdin.close()
            before = cpu_ns(station.process.pid)
            time.sleep(1)
            self.assertLess(cpu_ns(station.process.pid) - before, 50e6)
            station.process.send_signal(stop)
            self.assertEqual(station.wait(), 0)
            self.assertIn("ZAV was stopped at", (station.root / "zav.log").read_text())

    def test_ps_measures_the_stacks_without_making_them_resident(self):
        station = self.station("start echo\nstart discard\nstart finger\nstart ftp\nstart smtp\nstart telnet\n")
        status = Path(f"/proc/{station.process.pid}/status")

        def resident_kib():
            return int(re.search(r"RssAnon:\s+(\d+)", status.read_text())[1])

        station.command("memory status")
        before = resident_kib()
        self.assertRegex(station.command("ps"), r" 2048 +[1-9]\d+ .* network\n")
        self.assertLess(resident_kib() - before, 1536)

    def test_a_reader_that_stalls_does_not_stop_the_station_or_lose_text(self):
        root = self.root("help\n" * 200)
        with subprocess.Popen([BUILD / "zav", "-d", root], stdin=subprocess.PIPE, stdout=subprocess.PIPE) as zav:
            time.sleep(0.5)
            self.assertEqual(zav.communicate(b"exit\n", PATIENCE)[0].count(b"Main commands:"), 200)

    def test_keys_that_no_session_reads_wait_at_no_cost(self):
        station = self.station()
        station.type("ping 127.0.0.1 8 10000\n")
        station.expect("Resolving")
        station.type("x\n\033\033" * 4096)  # whichever piece is read last ends in half a key
        time.sleep(1)
        before = cpu_ns(station.process.pid)
        time.sleep(1)
        self.assertLess(cpu_ns(station.process.pid) - before, 50e6)

    def test_lines_that_a_session_leaves_unread_go_on_to_the_next(self):
        root = self.root(files={"long": "line\n" * 100000})
        done = self.zav(root, keys=f"more {root}/long\nps\ntelnet nowhere\nany key\nmore {root}/long\nmotd\n"
                                   f"dir {root}\nexit\nmotd last\nmotd\nexit\n")
        self.assertEqual(done.stdout.count("line\n"), 200000)
        self.assertFalse("Unknown command" in done.stdout or "cmdintrp" in done.stdout, done.stdout[-400:])
        self.assertTrue(done.stdout.endswith("net> motd\nlast\nnet> exit\n"), done.stdout[-200:])

    def test_cr_lf_ends_one_line(self):
        station = self.station("start echo\n")
        station.type("telnet 127.0.0.1 7\r\n")
        station.expect("connected")
        station.type("hello\r\n")
        station.expect("hello\n(.*)hello\n")
        station.type("\x1dmotd two\r\nmotd\r\nexit\r\n")
        station.expect("net> motd\ntwo\nnet> exit\n")
        self.assertEqual(station.wait(), 0)

    def test_a_refusal_of_a_command_that_runs_on_its_own_comes_before_the_prompt(self):
        station = self.station()
        for line, refusal in (("ping 127.0.0.1 65504", "Length must be 0 to 65503"),
                              ("tip nosuch", "Interface nosuch unknown"),
                              ("connect nosuch n0far", "Interface nosuch unknown")):
            self.assertEqual(station.command(line), refusal + "\n", line)

    def test_a_port_outside_1_to_65535_is_refused_and_changes_nothing(self):
        station = self.station()
        for line, refusal in (("telnet 127.0.0.1 99999", "Port must be 1 to 65535: 99999"),
                              ("ftp 127.0.0.1 70000", "Port must be 1 to 65535: 70000"),
                              ("start echo 70000", "Port must be 1 to 65535: 70000"),
                              ("start echo 0", "Port must be 1 to 65535: 0"),
                              ("ttylink 127.0.0.1 87x", "Port must be 1 to 65535: 87x"),
                              ("bbs x 65536", "Port must be 1 to 65535: 65536"),
                              ("callbook startserver 99999", "Port must be 1 to 65535: 99999"),
                              ("start remote 65536", "Port must be 1 to 65535: 65536"),
                              ("remote -p 65536 127.0.0.1 kick", "Port must be 1 to 65535: 65536"),
                              ("rmtcfg 127.0.0.1 f 70000", "Invalid PORT number: 70000"),
                              ("rip request 127.0.0.1 70000", "Port must be 1 to 65535: 70000"),
                              ("ip access permit all loopback 0 65536", "Port must be 0 to 65535: 65536")):
            self.assertEqual(station.command(line), refusal + "\n", line)
        self.assertNotIn("Listen", station.command("tcp status"))
        self.assertNotIn("permit", station.command("ip access"))
        self.assertEqual(station.command("session"), " #  S#  Type     Rcv-Q Snd-Q State        Remote socket\n")
        station.command("start echo 65535")
        self.assertIn("0.0.0.0:65535", station.command("tcp status"))
        station.type("telnet 127.0.0.1 65535\n")
        station.expect("connected")
        station.type("hello\n")
        station.expect("hello\n(.*)hello\n")

    def test_a_record_file_is_whole_after_exit(self):
        station = self.station("start discard\n")
        station.type("telnet 127.0.0.1 9\n")
        station.expect("connected")
        station.type("\x1drecord said\n\nlast words\n\x1dexit\n")
        self.assertEqual(station.wait(), 0)
        self.assertEqual((station.root / "said").read_text(), "last words\n")

    def test_no_device_takes_the_place_of_a_closed_stream(self):
        root = self.root("log zav.log\n", "uart 3f8 4 pty com1\n")
        with subprocess.Popen(f"exec {BUILD}/zav -d {root} <&- >&-", shell=True, cwd=root) as zav:
            try:
                wait_for((root / "zav.log").exists)
                self.assertEqual([os.readlink(f"/proc/{zav.pid}/fd/{fd}") for fd in (0, 1)], ["/dev/null"] * 2)
            finally:
                zav.kill()

    def test_what_is_wrong_at_start_up_is_said(self):
        for options, machine, message in (
                (["-s", "0"], "", "-s 0: the number of sockets"),
                (["-s", "-1"], "", "-s -1: the number of sockets"),
                ([], "# comment\nmemory 99999\n", 'machine.cfg:2: bad size in KiB "99999"'),
                ([], "memory\n", "machine.cfg:1: missing size"),
                ([], "memory 640 k\n", 'machine.cfg:1: unexpected "k"'),
                ([], "toaster\n", 'machine.cfg:1: unknown keyword "toaster"')):
            done = self.zav(self.root(machine=machine), *options)
            self.assertEqual((done.returncode, done.stdout, done.stderr.count("\n")), (1, "", 1))
            self.assertIn(message, done.stderr)
        self.assertIn("Can't read config file none: No such file or directory\nnet> ", self.zav(self.root(), "none").stdout)
        self.assertIn("Attended flag: on\ninput line: attended\n", self.zav(self.root("attended\n")).stdout)


class Terminals(Case):
    def test_editing_paging_and_function_keys(self):
        for rows in 25, 24:
            terminal = self.terminal('fkey 63 "hostname^M"\n', files={"many": "fkey\n" * 3}, rows=rows)
            terminal.type("hostname wrong words")
            terminal.press("C-w", "C-w", "Space", "F12", "a", "b", "x", "BSpace", "Enter", "F5")
            terminal.expect("^net> hostname ab\nnet> hostname\nab\nnet>")
            terminal.press("C-b")
            terminal.expect("^ab\nnet> hostname$")
            terminal.press("C-u")
            terminal.type("source many\n")
            terminal.expect(r"\Akey num (.*\n)*--More--\n*\Z")
            terminal.press("x")
            terminal.expect(r"^usage: fkey.*\nnet>\n*\Z")
            self.assertNotIn("More", terminal.screen())
            terminal.press("Escape")
            terminal.type("motd")
            terminal.expect("^net> motd$")

    def test_more_shows_every_line_of_its_pages(self):
        for rows in 25, 24:
            terminal = self.terminal(files={"lines": "".join(f"line {n}\n" for n in range(1, 41))}, rows=rows)
            terminal.type("more lines\n")
            terminal.expect(rf"\Aline 1\n(.*\n)*line {rows - 1}\n--More--\n*\Z")
            terminal.press("Space")
            terminal.expect(rf"^line {rows - 1}\nline {rows}\n")

    def test_sessions_keep_their_screens(self):
        terminal = self.terminal("start echo\n")
        for name, leave in ("first", "F10"), ("second", "C-]"):
            terminal.type("telnet 127.0.0.1 7\n")
            terminal.expect("connected")
            terminal.type(name + "\n")
            terminal.expect(f"^{name}\n{name}$")
            terminal.press(leave)
            terminal.expect("^VORN ZAV")
        terminal.press("Enter")
        terminal.expect("^second\nsecond$")
        terminal.press("F10")
        terminal.type("session 1\n")
        terminal.expect("^first\nfirst$")

    def test_both_rows_of_a_long_typed_line_show_on_a_short_terminal(self):
        terminal = self.terminal("start discard\n", rows=24)
        terminal.type("ttylink 127.0.0.1 9\n")
        terminal.expect("connected")
        terminal.type("x" * 80 + "tail")
        terminal.expect("^x{80}\ntail_")

    def test_a_plain_stream_on_a_terminal_passes_on_no_sequence(self):
        terminal = self.terminal('motd "a\\033[31;1mb\\033[Hc"\nlock password key\n', shell="exec {zav} -b")
        terminal.type("motd\n")
        terminal.expect("^net> motd\nabc$")
        terminal.type("lock\n")
        terminal.expect(r"\A Keyboard now locked\nEnter password to unlock:\s*\Z")

    def test_the_terminal_is_put_back_on_every_way_out(self):
        shell = "echo before; stty -g >was; sh -c 'echo $$ >pid; exec \"$@\"' - {zav}; stty -g >is; echo after; cat"
        for stop in None, signal.SIGTERM, signal.SIGSEGV, signal.SIGABRT:
            terminal = self.terminal(shell="ulimit -c 0; " + shell)
            if stop:
                os.kill(int((terminal.root / "pid").read_text()), stop)
            else:
                terminal.type("exit\n")
            terminal.expect("^after")
            self.assertEqual(terminal.tmux("display", "-p", "#{alternate_on}#{wrap_flag}"), "01\n")
            self.assertEqual((terminal.root / "is").read_text(), (terminal.root / "was").read_text())


main()
