"""Host programs started from the console, and the pager, which needs a terminal."""
import os
import socket
import subprocess

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main


def answers_ping(seconds):
    return subprocess.run(["ping", "-c", "1", "-w", str(seconds), STATION_IP], capture_output=True).returncode == 0


class OnPipes(Case):
    def test_station_runs_on_unless_multitask_is_off(self):
        station = self.lan_station()
        for setting in "on", "off":
            station.command("multitask " + setting)
            station.type("shell /C echo waiting$((1+1)); read line; echo got $line\n")
            station.expect("waiting2\n")
            self.assertEqual(answers_ping(PATIENCE if setting == "on" else 1), setting == "on")
            station.type("the keys\n")
            station.expect("got the keys\n.*net> ")
        self.assertTrue(answers_ping(PATIENCE))

    def test_child_inherits_nothing(self):
        station = self.lan_station("log station.log\n")
        self.assertEqual(station.command("! /c ls /proc/$$/fd").split(), ["0", "1", "2"])
        masks = station.command("shell grep -E ^Sig(Blk|Ign) /proc/self/status").split()[1::2]
        self.assertEqual([int(mask, 16) & 0x7FFFFFFF for mask in masks], [0, 0])
        self.assertEqual(station.command("shell nonesuch"), "Can't run nonesuch: No such file or directory\n")

    def test_child_ends_with_the_station(self):
        for setting in "on", "off":
            station = self.station(f"multitask {setting}\n")
            station.type("shell /c echo child $$; exec sleep 60\n")
            child = station.expect(r"child (\d+)\n")[1]
            station.process.terminate()
            self.assertEqual(station.wait(), 0)
            self.assertFalse(os.path.exists(f"/proc/{child}"))

    def test_mail_leaves_when_the_mail_program_ends(self):
        drafts = self.directory({"1.wrk": f"{HOST_IP}\nme@here\nyou@there\n", "1.txt": "Subject: hello\n\nHello\n"})
        station = self.lan_station(files={"spool/mqueue/.keep": ""}, env={"MAILER": "cp"})
        with socket.create_server((HOST_IP, 25)) as listener:
            listener.settimeout(PATIENCE)
            station.command(f"mail {drafts}/1.wrk {drafts}/1.txt spool/mqueue")
            listener.accept()[0].close()

    def test_fetched_lines_start_no_program(self):
        files = {"rmtcfg/evil": "shell touch one\nmail two\nsource local\nmotd done\n", "local": "! touch three\n"}
        station = self.station("start rmtcfg\n", files=files, env={"MAILER": "touch"})
        self.assertEqual(station.command("rmtcfg 127.0.0.1 evil").count("Can't run touch"), 3)
        self.assertFalse({"one", "two", "three"} & set(os.listdir(station.root)))


class OnATerminal(Case):
    def test_shell_has_the_terminal(self):
        terminal = self.terminal(shell="PS1='sh> ' exec {zav}")
        terminal.type("shell\n")
        terminal.expect("^sh>")
        terminal.type("echo $((6*7)); exit\n")
        terminal.expect(r"^42\n(.*\n)*net>")  # what the program wrote can still be read

        terminal.type("shell /c echo started$((1+1)); exec cat\n")
        terminal.expect("^started2")
        terminal.press("C-z")
        terminal.type("again\n")
        terminal.expect("again\nagain")
        terminal.press("C-c")
        terminal.expect(r"\^C\s*net>")
        terminal.type("multitask\n")
        terminal.expect(r"^net> shell\n(.*\n)*Multitasking DOS Shell : on")

    def test_more_shows_a_page_at_a_time(self):
        terminal = self.terminal(files={"text": "".join(f"line {number}\n" for number in range(1, 61))})
        terminal.type("more text\n")
        for key, ending in ("Enter", "line 24\n--More--"), ("Space", "line 25\n--More--"), ("q", "line 49\n--More--"):
            terminal.expect(ending)
            terminal.press(key)
        terminal.expect("line 49\nHit enter to continue")
        terminal.press("Enter")
        terminal.expect("^net> more text")


main(network=True)
