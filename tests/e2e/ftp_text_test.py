"""FTP's ASCII type against real clients and a real server: a text file that goes up and comes back is the file that
it was, whatever its line ends, and a CR that ends no line is a byte like any other."""
import ftplib
import io
import subprocess

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, run, wait_for

TEXTS = {"dos.txt": b"c1\r\nc2\r\n", "unix.txt": b"u1\nu2\n", "mixed.txt": b"m1\r\nm2\rm3\n", "cr.txt": b"c\r"}


class Server(Case):
    def setUp(self):
        self.pub = self.directory()
        self.here = self.directory(TEXTS)
        self.lan_station("start ftp\n", files={"ftpusers": f"joe Secret {self.pub} 7\n"})

    def assert_round_trip(self):
        for name, text in TEXTS.items():
            self.assertEqual((self.pub / ("up." + name)).read_bytes(), text, name)
            self.assertEqual((self.here / ("back." + name)).read_bytes(), text, name)

    def test_lftp(self):
        steps = [f"put -a {name} -o up.{name}; get -a up.{name} -o back.{name}" for name in TEXTS]
        run("lftp", "-u", "joe,Secret", "-e", "set ftp:passive-mode off; " + "; ".join(steps) + "; bye", STATION_IP,
            cwd=self.here)
        self.assert_round_trip()

    def test_tnftp(self):
        steps = "".join(f"put {name} up.{name}\nget up.{name} back.{name}\n" for name in TEXTS)
        shown = run("tnftp", "-A", "-n", "-v", STATION_IP, cwd=self.here,
                    input=f"user joe Secret\nascii\n{steps}quit\n")
        self.assertEqual(shown.count("226 File received OK"), len(TEXTS))
        self.assert_round_trip()

    def test_ftplib_lines(self):
        """Each LF goes out as CR LF, and a CR as it is."""
        with ftplib.FTP(STATION_IP, "joe", "Secret", timeout=PATIENCE) as ftp:
            ftp.set_pasv(False)
            ftp.storlines("STOR text", io.BytesIO(b"a\rb\r\nx\ry\n"))
            ftp.voidcmd("TYPE A")
            with ftp.transfercmd("RETR text") as data:
                sent = data.makefile("rb").read()
            ftp.voidresp()
        self.assertEqual((self.pub / "text").read_bytes(), b"a\rb\nx\ry\n")
        self.assertEqual(sent, b"a\rb\r\nx\ry\r\n")


class Client(Case):
    def test_against_a_real_server(self):
        """That server takes CR LF for LF, and sends a CR that ends no line as it is. It drops a CR that ends a file."""
        texts = {name: text for name, text in TEXTS.items() if not text.endswith(b"\r")}
        served = self.directory({"text": "one\rtwo\rthree\n"})
        here = self.directory(texts)
        zav = self.lan_station(files={"net.rc": f"{HOST_IP} joe Secret\n"})
        server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", HOST_IP, "-p", "21", "-d", served,
                                   "-u", "joe", "-P", "Secret", "-w"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        wait_for(lambda: subprocess.run(["ss", "-ltnH", "sport = 21"], capture_output=True, text=True).stdout,
                 "the FTP server")
        zav.type(f"cd {here}\nftp {HOST_IP}\n")
        zav.expect("230 .*?ftp> ")
        for line in [f"put {name} up.{name}" for name in texts] + ["get text"]:
            zav.type(line + "\n")
            zav.expect("226 .*?ftp> ")
        for name, text in texts.items():
            self.assertEqual((served / ("up." + name)).read_bytes(), text, name)
        self.assertEqual((here / "text").read_bytes(), b"one\rtwo\rthree\n")
        zav.type("quit\n")
        zav.expect("FTP session 1 closed")


main(network=True)
