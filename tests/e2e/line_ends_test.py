"""A lone CR from telnet and finger peers: it ends a line at once, and takes only an LF or NUL after it."""
import socket

from harness import HOST_IP, PATIENCE, STATION_IP, Case, main


class LoneCarriageReturns(Case):
    def setUp(self):
        self.pub = self.directory()
        self.zav = self.lan_station("start finger\nstart telnet\n", files={
            "ftpusers": f"guest * {self.pub} 1\n", "finger/joe": "Joe\n"})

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
