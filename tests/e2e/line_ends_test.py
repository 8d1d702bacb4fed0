"""A lone CR against real clients and servers: it ends a line at once, and takes only an LF or NUL after it."""
import ftplib
import io
import socket
import subprocess

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main, wait_for


class LoneCarriageReturns(Case):
    def setUp(self):
        self.pub = self.directory()
        self.zav = self.lan_station("start ftp\nstart finger\nstart telnet\n", files={
            "ftpusers": f"joe Secret {self.pub} 7\nguest * {self.pub} 1\n", "finger/joe": "Joe\n",
            "net.rc": f"{HOST_IP} joe Secret\n"})

    def test_an_ascii_upload_from_ftplib_keeps_every_byte(self):
        with ftplib.FTP(STATION_IP, "joe", "Secret", timeout=PATIENCE) as ftp:
            ftp.set_pasv(False)
            ftp.storlines("STOR text", io.BytesIO(b"a\rb\r\nx\ry\n"))
        self.assertEqual((self.pub / "text").read_bytes(), b"a\nb\nx\ny\n")

    def test_an_ascii_download_from_a_real_server_keeps_every_byte(self):
        served = self.directory({"text": "one\rtwo\rthree\n"})
        server = subprocess.Popen(["/usr/bin/python3", "-m", "pyftpdlib", "-i", HOST_IP, "-p", "21", "-d", served,
                                   "-u", "joe", "-P", "Secret"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(server.wait)
        self.addCleanup(server.terminate)
        wait_for(lambda: subprocess.run(["ss", "-ltnH", "sport = 21"], capture_output=True, text=True).stdout,
                 "the FTP server")
        here = self.directory()
        self.zav.type(f"cd {here}\nftp {HOST_IP}\n")
        self.zav.expect("230 .*?ftp> ")
        self.zav.type("get text\n")
        self.zav.expect("226 .*?ftp> ")
        self.assertEqual((here / "text").read_bytes(), b"one\ntwo\nthree\n")
        self.zav.type("quit\n")
        self.zav.expect("FTP session 1 closed")

    def test_telnet_shows_every_byte_after_a_carriage_return(self):
        with socket.create_server((HOST_IP, 2323)) as listener:
            listener.settimeout(PATIENCE)
            self.zav.type(f"telnet {HOST_IP} 2323\n")
            with listener.accept()[0] as peer:
                peer.sendall(b"progress 10%\rprogress 20%\r\ndone\r\n")
                self.zav.expect("progress 10%\nprogress 20%\ndone\n")

    def test_a_line_ended_by_a_carriage_return_alone_is_answered_at_once(self):
        with socket.create_connection((STATION_IP, 79), PATIENCE) as query:
            query.sendall(b"joe\r")
            query.settimeout(5)
            self.assertEqual(query.makefile("rb").read(), b"Joe\r\n")

        with socket.create_connection((STATION_IP, 23), PATIENCE) as caller:
            caller.settimeout(5)
            said = b""

            def heard(text):
                nonlocal said
                while text not in said:
                    try:
                        more = caller.recv(1000)
                    except TimeoutError:
                        self.fail(said)
                    self.assertTrue(more, said)
                    said += more
                said = said[said.index(text) + len(text):]

            heard(b"Login: ")
            caller.sendall(b"guest\r")
            heard(b"Password: ")
            caller.sendall(b"\r\n")
            heard(b">")
            caller.sendall(b"b\r")
            heard(b"Thank you guest")

main(network=True)
