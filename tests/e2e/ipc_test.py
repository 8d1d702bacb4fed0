"""Two stations joined by both processors of their switch cards, one carrying IP and the other AX.25."""
from harness import Case, main


class SwitchChannels(Case):
    def test_tcp_crosses_both_channels_and_a_peers_restart(self):
        wires = self.directory()
        text = "".join(f"line {n:05} of the upload\n" for n in range(2000))

        def root(me, other):
            machine = "".join(f"ipc d000:0000 568 7 {cpu} wire {wires}/{cpu}{me} {wires}/{cpu}{other}\n"
                              for cpu in ("mc", "dc"))
            return self.root(f"ax25 mycall N0CALL-{me}\nip address 192.0.2.{me}\nattach ipc 7 mc sw0 ipc\n"
                             f"attach ipc 7 dc sw1 ax25 d000:0000 568 32 6 198.51.100.{me}\n"
                             "route add 192.0.2.0/24 sw0\nroute add 198.51.100.0/24 sw1\nstart echo\n",
                             machine, {"text": text})

        near, far_root = self.station(root=root(1, 2)), root(2, 1)
        for address in "192.0.2.2", "198.51.100.2":
            far = self.station(root=far_root)
            near.type(f"ping {address}\n")
            near.expect("rtt")
            near.type(f"telnet {address} 7\n")
            near.expect("connected")
            near.type("\x1dupload text\n\n")
            self.assertEqual(near.expect("line 00000.*line 01999 of the upload\n")[0], text)
            near.type("\x1dreset\n")
            near.expect("net> ")
            far.stop()
        self.assertRegex(near.command("ipcstat"), r"sw0/MC +[1-9]\d{2,} .*\n +sw1/DC +[1-9]\d{2,} ")


main()
