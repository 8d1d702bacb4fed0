"""Terminal sessions with the host's TCP: telnet with options, record and upload, and ttylink in both directions."""
import socket
import subprocess
import threading

import harness
from harness import HOST_IP, PATIENCE, STATION_IP

LAN = f"ip address {STATION_IP}\nattach packet 0x60 eth0 5 1500\nifconfig eth0 netmask 0xffffff00\n"
IAC, WILL, WONT, DO, DONT = 255, 251, 252, 253, 254
ECHO, SUPPRESS_GO_AHEAD, TERMINAL_TYPE = 1, 3, 24


class Telnet(harness.Case):
    def listen(self, port):
        server = self.enterContext(socket.create_server((HOST_IP, port)))
        server.settimeout(PATIENCE)
        return server

    def accept(self, server):
        peer = self.enterContext(server.accept()[0])
        peer.settimeout(PATIENCE)
        return peer

    def expect(self, peer, wanted):
        data = b""
        while len(data) < len(wanted) and (more := peer.recv(len(wanted) - len(data))):
            data += more
        self.assertEqual(data, wanted)

    def test_options_record_and_upload(self):
        lines = [f"line {number} of the upload" for number in range(2000)]
        station = self.lan_station(files={"text": "\n".join(lines) + "\n"})
        server = self.listen(23)
        station.type(f"telnet {HOST_IP}\n")
        peer = self.accept(server)
        station.expect(f"Telnet session 1 connected to {HOST_IP}\n")

        station.type("\x1drecord log\n\n")
        station.expect("Recording into log")
        peer.sendall(bytes([IAC, DO, TERMINAL_TYPE, IAC, WILL, SUPPRESS_GO_AHEAD]) + b"login: ")
        self.expect(peer, bytes([IAC, WONT, TERMINAL_TYPE, IAC, DO, SUPPRESS_GO_AHEAD]))
        station.expect("login: ")
        station.type("guest\n")
        self.expect(peer, b"guest\r\n")

        peer.sendall(bytes([IAC, WILL, ECHO]) + b"password: ")
        self.expect(peer, bytes([IAC, DO, ECHO]))
        station.expect("password: ")
        station.type("secret")
        self.expect(peer, b"secret")
        peer.sendall(bytes([IAC, WONT, ECHO]) + b"\r\nwelcome\r\n")
        self.expect(peer, bytes([IAC, DONT, ECHO]))
        station.expect("welcome\n")

        station.type("\x1drecord off\nupload text\n\n")
        self.expect(peer, "".join(line + "\r\n" for line in lines).encode())
        self.assertEqual((station.root / "log").read_bytes(), b"login: guest\npassword: \nwelcome\n")
        self.assertNotIn("secret", station.output)

        peer.close()
        station.expect("Telnet session 1 closed: EOF\nHit enter to continue")

    def test_a_real_telnetd(self):
        """Its options are answered once at the most, and a byte 255, typed or uploaded, takes no other with it.

        The client does not transmit in binary, so the server keeps seven bits of the byte: a DEL, which erases nothing
        where the program reads keys one by one."""
        program = self.directory({"show": "#!/bin/sh\nstty -icanon\nwhile printf 'type: ' && IFS= read -r line; do\n"
                                          "  printf '%s' \"$line\" | od -An -tx1\ndone\n"})
        (program / "show").chmod(0o755)
        station = self.lan_station(files={"text": b"u\xffv\n"})
        server = self.listen(23)
        station.type(f"telnet {HOST_IP}\n")
        peer = self.accept(server)

        # telnetd serves the connection on its standard input, as under inetd; the test passes the bytes on.
        inner = self.enterContext(socket.create_server(("127.0.0.1", 0)))
        ours = self.enterContext(socket.create_connection(inner.getsockname()))
        theirs = self.enterContext(inner.accept()[0])
        telnetd = self.enterContext(subprocess.Popen(["/usr/sbin/telnetd", "-h", "-E", program / "show"],
                                                     stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL))
        self.addCleanup(telnetd.kill)
        sent = {peer: bytearray(), ours: bytearray()}

        def relay(source, sink):
            try:
                while data := source.recv(4096):
                    sent[source] += data
                    sink.sendall(data)
                sink.shutdown(socket.SHUT_WR)
            except OSError:  # closed at the end of the test
                pass

        for source, sink in (peer, ours), (ours, peer):
            threading.Thread(target=relay, args=(source, sink), daemon=True).start()

        station.expect("type: ")
        station.type("a\xffb\n")
        station.expect(" 61 7f 62\n")
        station.type("\x1dupload text\n\n")
        station.expect(" 75 7f 76\n")

        def commands(stream):
            found, at = [], stream.find(IAC)
            while at >= 0:
                negotiation = at + 2 < len(stream) and WILL <= stream[at + 1] <= DONT
                if negotiation:
                    found.append(bytes(stream[at:at + 3]))
                at = stream.find(IAC, at + (3 if negotiation else 2))
            return found

        answers, asked = commands(sent[peer]), commands(sent[ours])
        self.assertIn(bytes([IAC, DO, ECHO]), answers)
        self.assertEqual(len(answers), len(set(answers)))
        self.assertLessEqual({command[2] for command in answers}, {command[2] for command in asked})

    def converse(self, terminal, peer):
        """What arrives is shown above, and does not disturb the line being typed below."""
        terminal.type("good eve")
        terminal.expect("^good eve")
        peer.sendall(b"anybody there?\r\n")
        terminal.expect(r"^anybody there\?$")
        self.assertRegex(terminal.screen().splitlines()[23], "^good eve_?$")

        terminal.type("ning\n")
        self.expect(peer, b"good evening\r\n")
        terminal.expect(r"^anybody there\?\ngood evening$")
        peer.close()
        terminal.expect("closed: EOF\nHit enter to continue")
        terminal.press("Enter")
        terminal.expect("^net>")

    def test_ttylink_both_ways_on_a_split_screen(self):
        self.tap()
        terminal = self.terminal(LAN + "hostname club\nstart ttylink\n", "packet 0x60 1 tap zav0\n")
        server = self.listen(87)
        terminal.type(f"ttylink {HOST_IP}\n")
        peer = self.accept(server)
        terminal.expect("Telnet session 1 connected")
        self.converse(terminal, peer)

        caller = self.enterContext(socket.create_connection((STATION_IP, 87), PATIENCE))
        self.expect(caller, b"Welcome to TTY-Link at club - The system is attended.\r\n")
        terminal.expect(f"^Incoming Telnet session 1 from {HOST_IP}:")
        self.converse(terminal, caller)


if __name__ == "__main__":
    harness.main(network=True)
