"""Each of the three configurations runs, has just its own commands, and links nothing that it leaves out."""
import re
import socket
import struct

from harness import BUILD, PATIENCE, Case, main, run

COMMANDS = """! abort arp autoroute asystat attach attended ax25 bbs connect callbook cd close cls comm disconnect dir
delete detach domain dump echo eol escape exit finger fkey ftp ftype help hop hostname icmp ifconfig info ip ipcstat
isat kick lock log mail mbox memory mkdir mode more motd multitask param ping popmail ps pwd record remote rename reset
rip rmdir rmtcfg route session shell skick smtp socket source start stop status tcp tail telnet test ttylink third-party
tip trace tsync_stat tsydump udp upload watch watchdog ?""".split()
DRIVERS = "asy kiss packet tsync ipc axip".split()
SERVERS = "ax25 discard echo finger ftp pop3 rip rmtcfg smtp telnet tip ttylink remote".split()

LEFT_OUT = {"full": set(),
            "no-tsync": {"tsync", "tsync_stat", "tsydump"},
            "minimal": {"ipc", "ipcstat", "axip", "rmtcfg", "callbook"}}
MODULES = {"tsync", "ipc", "axip", "rmtcfg", "callbook"}
# What `info` prints in every configuration, but for "AXIP, " in those that have AX.25 over IP.
INFO = """ZAV configuration information.   (ZANDUR version 920730)
Containing: POP3client, POP3server,  TCP servers,
 RIP, HOP, MAILBOX, and the Pembry modsets
Generic async interface (via 8250/16450/16550)
KISS async interface (via 8250/16450/16550)
FTP Software's PACKET driver interface
IP access control
"""


def datagram(protocol):
    header = struct.pack("!BBHIBBH4B4B", 0x45, 0, 28, 0, 64, protocol, 0, 192, 0, 2, 1, 192, 0, 2, 2)
    return header[:10] + struct.pack("!H", -sum(struct.unpack("!10H", header)) % 0xFFFF) + header[12:] + bytes(8)


class Configurations(Case):
    def check(self, name):
        left_out = LEFT_OUT[name]
        station = self.station("ip address 192.0.2.2\nattach packet 0x60 sl0 5 1500\nroute add default sl0\n",
                               "packet 0x60 6 wire own peer\n", program=f"zav-{name}")
        for line, rows in ("help", COMMANDS), ("attach ?", DRIVERS), ("start ?", SERVERS), ("stop ?", SERVERS):
            self.assertEqual(station.command(line).split()[2:], [row for row in rows if row not in left_out])
        info = station.command("info")
        self.assertEqual("AXIP, " in info, "axip" not in left_out)
        self.assertEqual(info.replace("AXIP, ", ""), INFO)

        # The answers come in order, so if the first is about protocol 200, then 93 is spoken.
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as wire:
            wire.bind(str(station.root / "peer"))
            wire.settimeout(PATIENCE)
            for protocol in 93, 200:
                wire.sendto(datagram(protocol), str(station.root / "own"))
            answer = wire.recv(100)
        self.assertEqual((answer[20], answer[21], answer[28 + 9]), (3, 2, 93 if "axip" in left_out else 200))

        symbols = run("nm", "--demangle", BUILD / f"zav-{name}")
        self.assertEqual({module for module in MODULES if re.search(rf"::(cmd_)?{module}_", symbols)},
                         MODULES - left_out)

    def test_full(self):
        self.check("full")

    def test_no_tsync(self):
        self.check("no-tsync")

    def test_minimal(self):
        self.check("minimal")


main()
