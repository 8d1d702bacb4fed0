"""Remote control, remote configuration and the callbook, between two stations."""
from harness import Case, main, wait_for

A, B = "198.51.100.1", "198.51.100.2"


class Remote(Case):
    def test_reset_and_exit_need_the_key(self):
        a, b = self.wired_stations(startup_b="log log\nremote -s sesame\nstart remote\n")

        def await_log(text, times):
            wait_for(lambda: (b.root / "log").read_text().count(text) == times, text)

        a.command(f"remote -k wrong {B} exit")
        await_log("Remote reset PASSWORD FAIL\n", 1)
        b.command("hostname before")
        a.command(f"remote -k sesame {B} reset")
        b.expect("VORN ZAV version.*net> ")
        self.assertEqual(b.command("hostname"), "\n")
        a.command(f"remote -k sesame {B} exit")
        self.assertEqual(b.wait(), 0)
        await_log("Remote reset \n", 2)

    def test_a_kick_sends_the_mail_that_waits_for_the_sender(self):
        job = {"spool/mqueue/1.wrk": f"{A}\nme@b\nyou@a\n", "spool/mqueue/1.txt": "Subject: waiting\n\nhello\n"}
        a, b = self.wired_stations("hostname a\nstart smtp\n", "hostname b\nstart remote\n", files_b=job)
        a.command(f"remote {B} kick")
        a.expect("New mail")

    def test_one_station_configures_another_and_serves_its_callbook(self):
        files = {"rmtcfg/a.cfg": f"hostname fetched\r\nexit\r\ncallbook server {B}", "calls": " W1AW Maxim\n"}
        a, b = self.wired_stations(startup_b="start rmtcfg\ncallbook database calls\ncallbook startserver\n", files_b=files)
        # The transfer has about a second, which a loaded machine can miss.
        a.await_report(f"rmtcfg {B} a.cfg", "input line: exit\n(.|\n)*from this node is: " + B)
        self.assertEqual(a.command("hostname"), "fetched\n")
        a.type("callbook lookup w1aw\n")
        a.expect("Callsign:  W1AW\n.*Owner:      Maxim \n.*Hit enter")


main()
