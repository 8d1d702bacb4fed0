"""The example station, used as the README tells a newcomer to."""
import shutil
from pathlib import Path

from harness import Case, main

EXAMPLE = Path(__file__).parents[2] / "examples" / "station"
PROMPT = r"X,Z >\n"


class Example(Case):
    def setUp(self):
        root = self.directory()
        shutil.copytree(EXAMPLE, root, dirs_exist_ok=True)
        for path in [*root.glob("*.zav"), root / "ftpusers"]:
            path.write_text(path.read_text().replace("@ROOT@", str(root)))
        self.zav = self.station(root=root)
        self.assertNotRegex(self.zav.output, "input line|Unknown|valid subcommands")
        self.say("bbs", "Login: ")
        self.say("guest", "Password: ")
        self.say("", "Welcome guest.*" + PROMPT)

    def say(self, line, outcome):
        self.zav.type(line + "\n")
        return self.zav.expect(outcome)[0]

    def test_a_newcomer_sends_a_message_and_reads_it(self):
        self.say("s guest", "Subject: ")
        self.say("Hello", "Enter message")
        self.say("My first message.\n/ex", "New mail arrived for guest")
        self.say("a guest", "You have 1 message.*" + PROMPT)
        self.say("r 1", "Subject: Hello.*My first message.*" + PROMPT)
        self.say("b", "Thank you guest.*Hit enter to continue")
        self.say("", "net> ")
        self.zav.type("exit\n")
        self.assertEqual(self.zav.wait(), 0)

    def test_every_command_has_help_and_the_guest_may_only_read(self):
        for topic in "abcdefhijklmoprstuvwxz@":
            self.assertNotIn("No help", self.say(f"h {topic}", ".*" + PROMPT))
        self.say("a general", "general: 1 message.*" + PROMPT)
        self.say("d readme.txt", "This is the public folder.*" + PROMPT)
        for line in ("k 1", "d ../ftpusers", "u new", "z readme.txt", "t 192.0.2.1", "c ax0 n0aaa", "@"):
            self.say(line, "Permission denied.*" + PROMPT)


if __name__ == "__main__":
    main()
