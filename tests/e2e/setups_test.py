"""The file sets under examples/ work as they stand."""
import os
import shutil
import subprocess
from pathlib import Path

from harness import BUILD, PATIENCE, STATION_IP, Case, main, run, wait_for

EXAMPLES = Path(__file__).parents[2] / "examples"


class Setups(Case):
    def copy(self, name):
        return shutil.copytree(EXAMPLES / name, self.directory() / name)

    def start(self, root):
        station = self.station(root=root)
        self.assertNotIn("input line", station.output)
        return station

    def test_lan(self):
        self.tap()
        self.start(self.copy("lan"))
        run("ping", "-c", "1", "-i", "0.1", "-w", PATIENCE - 1, STATION_IP)

    def test_kiss(self):
        modem, port = os.openpty()
        root = self.copy("kiss")
        machine = root / "machine.cfg"
        machine.write_text(machine.read_text().replace("/dev/ttyUSB0", os.ttyname(port)))
        self.start(root).type("connect ax0 N0CALL-2\n")
        sent = bytearray()
        os.set_blocking(modem, False)

        def called():
            try:
                sent.extend(os.read(modem, 100))
            except BlockingIOError:
                pass
            return bytes.fromhex("c000 9c6086829898e4 9c608682989861 3f c0") in sent

        wait_for(called, lambda: f"a SABM in {sent.hex()}")
        self.assertIn(bytes.fromhex("c0011ec0"), sent)

    def test_wire(self):
        pair = self.copy("wire")
        a, _ = self.start(pair / "a"), self.start(pair / "b")
        a.type("ping 192.0.2.2\n")
        a.expect("192.0.2.2: rtt")

    def test_service(self):
        self.tap()
        root = self.copy("service")
        with subprocess.Popen([BUILD / "zav", "-d", root], cwd=root, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, text=True) as service:
            try:
                run("ping", "-c", "1", "-i", "0.1", "-w", PATIENCE - 1, STATION_IP)
            finally:
                service.terminate()
            self.assertNotIn("input line", service.stdout.read())
        self.assertEqual(service.returncode, 0)
        self.assertIn("ZAV was stopped", (root / "zav.log").read_text())


main(network=True)
