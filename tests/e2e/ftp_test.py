"""FTP and finger: the servers against curl, ftplib, lftp, tnftp and ncftp, and the clients against a second station."""
import ftplib
import io
import os
import socket
import struct
import subprocess
import time

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, run, wait_for, write_files

SERVER = "198.51.100.2"
CONSOLE_KEY = "\x1d"


TREE = {"Tree/T1.TXT": "1\n", "Tree/t2.txt": "2\n", "Tree/A/x.txt": "x\n", "Tree/B/y.txt": "y\n"}

# A firewall on the host that drops the station's calls to port 2049, as a client behind one would.
UNREACHABLE_PORT = f"""
table ip unreachable {{
    chain input {{
        type filter hook input priority 0;
        ip saddr {STATION_IP} tcp dport 2049 drop
    }}
}}
"""


class HostClients(Case):
    def setUp(self):
        self.pub = self.directory({"ReadMe.TXT": "one\ntwo\n", "Sub/A Long Name.tar.gz": "x"})
        self.zav = self.lan_station("start ftp\nstart finger\n",
                                    files={"ftpusers": f"joe Secret {self.pub} 7\n", "finger/joe": "Joe\n"})

    def curl(self, path, *options):
        return run("curl", "-sS", "--noproxy", "*", "-u", "joe:Secret", *options, f"ftp://{STATION_IP}/{path}")

    def test_curl(self):
        """In passive mode, its default, and in active mode."""
        for mode in [], ["-P", "-"]:
            with self.subTest(mode=mode):
                self.assertRegex(self.curl("", *mode), r"^-[-rwx]{9} +1 ftp +ftp +8 [A-Z][a-z]{2} \d\d [ \d:]{5} "
                                                       r"readme.txt\nd[-rwx]{9} .* sub\n$")
                self.assertEqual(self.curl("readme.txt", *mode), "one\ntwo\n")
                self.curl("new/copy", *mode, "--ftp-create-dirs", "-T", self.pub / "ReadMe.TXT")
                self.assertEqual((self.pub / "new/copy").read_text(), "one\ntwo\n")
                self.assertEqual(self.curl("", *mode, "-l", "-Q", "DELE new/copy", "-Q", "RMD new"),
                                 "readme.txt\nsub/\n")

    def test_ftplib_passive_by_default(self):
        sent, fetched = os.urandom(1 << 20), io.BytesIO()
        with ftplib.FTP(STATION_IP, "joe", "Secret", timeout=PATIENCE) as ftp:
            self.assertRegex(ftp.voidcmd("NOOP"), "^200 ")
            ftp.storbinary("STOR big", io.BytesIO(sent))
            ftp.retrbinary("RETR big", fetched.write)
            self.assertEqual(ftp.nlst(), ["big", "readme.txt", "sub/"])
        self.assertTrue(fetched.getvalue() == sent)

    def test_ncftpls(self):
        """It asks for names with options for ls."""
        write_files(self.pub, TREE)
        listed = run("ncftpls", "-u", "joe", "-p", "Secret", "-t", PATIENCE, f"ftp://{STATION_IP}/tree/")
        self.assertEqual(listed.split(), ["a/", "b/", "t1.txt", "t2.txt"])

    def test_ncftpget_recursive(self):
        """It walks the tree by the listing that LIST sends."""
        write_files(self.pub, TREE)
        here = self.directory()
        run("ncftpget", "-R", "-u", "joe", "-p", "Secret", "-t", PATIENCE, STATION_IP, here, "tree")
        self.assertEqual({str(path.relative_to(here)): path.read_text() for path in here.rglob("*.txt")},
                         {"tree/t1.txt": "1\n", "tree/t2.txt": "2\n", "tree/a/x.txt": "x\n", "tree/b/y.txt": "y\n"})

    def test_tnftp_mget_from_a_subdirectory(self):
        """It stores each file under the name that the server lists, here in the local directory tree."""
        write_files(self.pub, TREE)
        here = self.directory()
        (here / "tree").mkdir()
        run("tnftp", "-n", "-i", STATION_IP, cwd=here, input="user joe Secret\nmget tree/*\nquit\n")
        self.assertEqual({path.name: path.read_text() for path in (here / "tree").iterdir()},
                         {"t1.txt": "1\n", "t2.txt": "2\n"})

    def test_lftp(self):
        """Told of no virtual file store, it walks to a directory from "/" one step at a time; ls takes options."""
        write_files(self.pub, TREE)
        here = self.directory()
        shown = run("lftp", "-c", f"set net:max-retries 1; set net:timeout {PATIENCE}; set cmd:fail-exit yes; "
                    f"open -u joe,Secret ftp://{STATION_IP}; cd tree/a; cd ..; cd ..; ls -a tree; "
                    "mget tree/*; mirror tree copy", cwd=here)
        self.assertRegex(shown, r"^d[-rwx]{9} +\d+ ftp +ftp .* a\nd.* b\n-.* 2 .* t1.txt\n-.* 2 .* t2.txt\n$")
        self.assertEqual(sorted(str(path.relative_to(here)) for path in here.rglob("*.txt")),
                         ["copy/a/x.txt", "copy/b/y.txt", "copy/t1.txt", "copy/t2.txt", "t1.txt", "t2.txt"])

    def test_ftplib(self):
        with ftplib.FTP(STATION_IP, "joe", "Secret", timeout=PATIENCE) as ftp:
            ftp.set_pasv(False)
            ftp.cwd("sub/")
            for name in ftp.nlst():
                lines = []
                ftp.retrlines("RETR " + name, lines.append)
                self.assertEqual(lines, ["x"])

            sent, fetched = os.urandom(20 << 20), io.BytesIO()
            ftp.mkd("new")
            ftp.storbinary("STOR new/big", io.BytesIO(sent))
            ftp.retrbinary("RETR new/big", fetched.write)
            self.assertTrue(fetched.getvalue() == sent)
            ftp.delete("new/big")
            ftp.rmd("new")
            self.assertEqual(os.listdir(self.pub / "Sub"), ["A Long Name.tar.gz"])

    def test_a_file_that_looks_binary_leaves_each_client_in_step(self):
        """It is sent in ASCII all the same, with a warning that no client takes for the whole reply."""
        (self.pub / "Menu.TXT").write_text("caf\u00e9\n", encoding="utf-8")
        with ftplib.FTP(STATION_IP, "joe", "Secret", timeout=PATIENCE) as ftp:
            ftp.set_pasv(False)
            lines = []
            self.assertRegex(ftp.retrlines("RETR menu.txt", lines.append), "^226 ")
            self.assertEqual(lines, ["caf\u00e9"])
            self.assertEqual(ftp.pwd(), str(self.pub))

        self.assertEqual(self.curl("menu.txt;type=a"), "caf\u00e9\n")

        here = self.directory()
        shown = run("inetutils-ftp", "-n", "-v", STATION_IP, cwd=here,
                    input="user joe Secret\nget menu.txt one\nget readme.txt two\nquit\n")
        self.assertIn("150-Warning: type is ASCII and", shown)
        self.assertEqual([(here / name).read_text("utf-8") for name in ("one", "two")], ["caf\u00e9\n", "one\ntwo\n"])

    def test_a_caller_who_goes_leaves_no_session_behind(self):
        """However many transfers it asked for in one go, while the first waits for its data connection."""
        run("nft", "-f", "-", input=UNREACHABLE_PORT)
        self.addCleanup(subprocess.run, ["nft", "delete", "table", "ip", "unreachable"], capture_output=True)
        kept = self.pub / "Kept.TXT"
        for data_port in "PORT 192,0,2,1,8,1", "PASV":
            for end in "reset", "close":
                with self.subTest(data_port=data_port, end=end):
                    kept.write_text("kept\n")
                    control = socket.create_connection((STATION_IP, 21), PATIENCE)
                    replies = control.makefile("rb")

                    def ask(command, reply):
                        if command:
                            control.sendall(command.encode() + b"\r\n")
                        line = replies.readline()
                        self.assertTrue(line.startswith(reply.encode()), line)

                    ask("", "220 ")
                    ask("USER joe", "331 ")
                    ask("PASS Secret", "230 ")
                    ask(data_port, "227 " if data_port == "PASV" else "200 ")
                    ask("\r\n".join(["RETR readme.txt", "STOR new"] * 10 + ["DELE kept.txt"]), "150 ")
                    if end == "reset":
                        control.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    replies.close()
                    control.close()
                    left = time.monotonic()
                    wait_for(lambda: "ftpserv" not in self.zav.command("ps") + self.zav.command("socket"),
                             "the session to end", timeout=5)
                    self.assertLess(time.monotonic() - left, 5)
                    if end == "reset":
                        self.assertTrue(kept.exists())
                    self.assertFalse((self.pub / "new").exists())

    def test_finger_both_ways(self):
        with socket.create_connection((STATION_IP, 79), PATIENCE) as query:
            query.sendall(b"joe\r\n")
            self.assertEqual(query.makefile("rb").read(), b"Joe\r\n")
        self.assertEqual(run("finger", "-l", f"joe@{STATION_IP}"), "Joe\n")
        self.assertRegex(run("finger", "-l", f"@{STATION_IP}"), "^Known users on this system:\njoe\n")

        with socket.create_server((HOST_IP, 79)) as listener:
            listener.settimeout(PATIENCE)
            self.zav.type(f"finger ann@{HOST_IP}\n")
            with listener.accept()[0] as client:
                client.sendall(b"About " + client.recv(100))
        self.zav.expect("About ann\nHit enter")


class TwoStations(Case):
    def test_session(self):
        big = os.urandom(300_000)
        pub = self.directory({"big.bin": big, "a.txt": "A\n", "B.TXT": "B\n"})
        os.symlink("/dev/zero", pub / "endless")
        here = self.directory({"c.doc": "C\n", "d.doc": "D\n"})
        client, _ = self.wired_stations(f"cd {here}\n", "start ftp\n", {"net.rc": f"{SERVER} joe Secret\n"},
                                        {"ftpusers": f"joe Secret {pub} 7\n"})

        def command(line):
            client.type(line + "\n")
            return client.expect("(.*?)ftp> ")[1]

        self.assertIn("230 Logged in\n", command(f"ftp {SERVER}"))
        self.assertRegex(command("dir"), r"\n-[-rwx]{9} +1 ftp +ftp +300000 [A-Z][a-z]{2} .* big.bin\n")
        for setting in "binary", "batch on", "hash":
            command(setting)
        self.assertIn("\n" + "#" * 300 + "\nRETR big.bin: 300000 bytes", command("get big.bin"))
        self.assertIn("STOR back: 300000 bytes", command("put big.bin back"))
        self.assertTrue((pub / "back").read_bytes() == big)

        command("verbose 2")
        client.type("get endless /dev/null\n")
        client.expect("150 Opening")
        client.type(CONSOLE_KEY)
        client.expect("net> ")
        client.command("abort")
        client.type("\n")
        client.expect("RETR endless: Error/abort during data transfer\n425 .*?ftp> ")

        command("mget *.txt")
        command("mput *.doc")
        self.assertEqual([path.read_text() for path in (here / "a.txt", here / "b.txt", pub / "c.doc", pub / "d.doc")],
                         ["A\n", "B\n", "C\n", "D\n"])
        client.type("quit\n")
        client.expect("FTP session 1 closed")


main(network=True)
