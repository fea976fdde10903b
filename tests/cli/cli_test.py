#!/usr/bin/env python3
"""The brelk command line as scripts and field engineers use it.

usage: cli_test.py BINDIR VERSION [unittest options]

Runs the built brelk (and anynet-sim for the cases that need a gateway),
through the program in BRELK_TEST_EMULATOR when that is set (qemu-i386 for
the 32-bit build).
Gateways listen on port 1023, so the script runs itself in a private network
namespace (unshare -rn) where it can; as root without one it uses the
machine's loopback, otherwise the gateway cases are skipped.
"""
import dataclasses
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BIN = ""
VERSION = ""
# Inside a private namespace; changed below otherwise. Nothing listens on
# UNREACHABLE; its last octet shows in the parsed address information.
GATEWAY, UNREACHABLE = "127.0.0.2", "127.0.0.17"
NETNS_ENV = "BRELK_CLI_TEST_NETNS"
EMULATOR = [os.environ["BRELK_TEST_EMULATOR"]] if os.environ.get("BRELK_TEST_EMULATOR") else []


def tool(name):
    return [*EMULATOR, os.path.join(BIN, name)]


def brelk(*args, cwd=None):
    return subprocess.run([*tool("brelk"), *args], capture_output=True, text=True, timeout=60,
                          cwd=cwd)


class IntDir:
    """A folder with BRELK.INT: key 1 -> UNREACHABLE, A -> the gateway; `a_words`
    after A's host name."""

    def __init__(self, a_words=""):
        self.a_words = a_words

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="brelk-cli-")
        with open(os.path.join(self.path, "BRELK.INT"), "w") as f:
            f.write(f"1 = {UNREACHABLE}\nA = {GATEWAY} {self.a_words}\n1F001005!PLC_TIME=100\n")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path)


class Simulator:
    """anynet-sim on the gateway address, port 1023; stopped on exit."""

    def __init__(self, *extra):
        self.args = [*tool("anynet-sim"), "--gateway", GATEWAY, "--controller", "1:5", *extra]
        self.pending = ""  # log text read but not yet looked at

    def __enter__(self):
        self.process = subprocess.Popen(self.args, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        # It says "listening" once every gateway's socket is bound, whatever it
        # logged before. Read from the descriptor, not through a buffered
        # reader: a select on the descriptor cannot see lines such a reader
        # took already, and requests_before reads what follows.
        fd, deadline = self.process.stdout.fileno(), time.monotonic() + 10
        while " listening\n" not in self.pending:
            ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(fd, 65536) if ready else b""
            if not chunk:
                self.__exit__()
                raise RuntimeError("anynet-sim did not start: " + self.pending)
            self.pending += chunk.decode()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()

    def requests_before(self, marker):
        """The FINS and C-mode requests logged after the last call and before the
        first that contains marker, which this call takes too."""
        fd, seen = self.process.stdout.fileno(), []
        deadline = time.monotonic() + 10
        while True:
            while "\n" not in self.pending:
                ready, _, _ = select.select([fd], [], [], max(0, deadline - time.monotonic()))
                chunk = os.read(fd, 65536) if ready else b""
                if not chunk:
                    raise AssertionError(f"anynet-sim logged no request with {marker!r}")
                self.pending += chunk.decode()
            line, self.pending = self.pending.split("\n", 1)
            if not re.search(r"#\d+ (FINS|C-mode) ", line):
                continue
            if marker in line:
                return seen
            seen.append(line)


class Usage(unittest.TestCase):
    # (arguments, what standard error must say); every one exits 2 with
    # nothing on standard output, before the driver is even loaded.
    REJECTED = [
        ([], "a command is needed"),
        (["frob"], "unknown command frob"),
        (["info", "--every", "3"], "--every is an option of poll, not of info"),
        (["check", "--count", "3"], "--count is an option of parse, read, poll, not of check"),
        (["write", "1F001005D00100", "1", "--count", "3"], "--count is an option of"),
        (["info", "--json"], "--json is an option of read, poll, stats, probe, not of info"),
        (["parse", "1F001005D00100", "--bogus"], "unknown option --bogus"),
        (["--bogus", "info"], "unknown option --bogus"),
        (["--dir", "/tmp", "check"], "--dir is an option of check, parse, read, poll, stats, write, probe and "
                                     "goes after the command"),
        (["read", "1F001005D00100", "--quiet"], "--quiet goes before the command"),
        (["parse", "1F001005D00100", "--count"], "--count needs a value"),
        (["--driver"], "--driver needs a value"),
        (["read"], "GATE is required"),
        (["read", "1F001005D00100", "1F001005D00101"], "not expected: 1F001005D00101"),
        (["info", "extra"], "not expected: extra"),
        (["write", "1F001005D00100"], "VALUE is required"),
        (["write", "1F001005D00100", "zz"], "not a 32-bit number"),
        (["write", "1F001005D00100", "0x100000000"], "not a 32-bit number"),
        (["write", "1F001005D00100", "1", "--type", "text2"], "--type"),
        (["parse", "1F001005D00100", "--type", "nope"], "word, bit, dword, text or a number"),
        (["parse", "1F001005D00100", "--count", "-1"], "--count"),
        (["parse", "1F001005D00100", "--count=abc"], "--count"),
        (["poll", "1F001005D00100", "--every", "-1"], "--every"),
        (["poll", "1F001005D00100", "--times", "0"], "--times"),
        (["check", "--int", "1", "--int", "2"], "--int"),
        (["check", "--timeout"], "--timeout needs a value"),
        (["stats"], "KEY is required"),
        (["stats", "a"], "is not a station key"),
        (["stats", "AB"], "is not a station key"),
        (["read", "1F001005D00100", "--stats"], "--stats is an option of poll, not of read"),
        (["probe", "1X001005"], "does not name a controller"),
        (["probe", "1F0010"], "does not name a controller"),
        (["probe", "aF001005"], "does not name a controller"),
    ]

    def test_rejected_with_exit_2(self):
        for args, says in self.REJECTED:
            with self.subTest(args=args):
                # A driver that cannot load: usage errors come first.
                prefix = [] if "--driver" in args else ["--driver", "/nonexistent/libbrelk.so"]
                r = brelk(*prefix, *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(says, r.stderr)
                self.assertEqual(r.stdout, "")

    def test_driver_that_does_not_load(self):
        r = brelk("--driver", "/nonexistent/libbrelk.so", "info")
        self.assertEqual(r.returncode, 2)
        self.assertIn("cannot load the driver", r.stderr)
        self.assertIn("/nonexistent/libbrelk.so", r.stderr)

    def test_help_of_each_command_has_one_example(self):
        for command in ["info", "check", "parse", "read", "poll", "stats", "write", "probe"]:
            for flag in ["-h", "--help"]:
                with self.subTest(command=command, flag=flag):
                    r = brelk(command, flag)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertIn(f"Usage: brelk {command}", r.stdout)
                    examples = re.findall(r"^  brelk .*$", r.stdout.split("Example:")[-1], re.M)
                    self.assertEqual(r.stdout.count("Example:"), 1)
                    self.assertEqual(len(examples), 1, r.stdout)
                    self.assertTrue(examples[0].startswith(f"  brelk {command}"), examples[0])

    def test_help_names_every_command(self):
        r = brelk("--help")
        self.assertEqual(r.returncode, 0)
        for command in ["info", "check", "parse", "read", "poll", "stats", "write", "probe"]:
            self.assertRegex(r.stdout, rf"(?m)^  {command}\s")

    def test_version(self):
        r = brelk("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, rf"^brelk {re.escape(VERSION)} \((32|64)-bit\)\n$")
        sim = subprocess.run([*tool("anynet-sim"), "--version"], capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(sim.returncode, 0)
        self.assertEqual(sim.stdout.replace("anynet-sim", "brelk"), r.stdout)


class Parse(unittest.TestCase):
    def test_accepted_forms(self):
        # Options after the command, with "=", mixed with the gates.
        forms = [
            ["parse", "1F001005D0010007", "--type", "6", "--dir", "{dir}"],
            ["parse", "1F001005D0010007", "--type=bit", "--dir={dir}"],
            ["parse", "--dir", "{dir}", "1F001005D00100", "--count=4", "1F001005D00200"],
            ["--quiet", "parse", "1F001005D00100", "--block", "--dir", "{dir}", "--int", "0"],
            ["parse", "1F001005!PLC_STATUS", "1F001005!PLC_TIME", "--dir", "{dir}"],
        ]
        with IntDir() as d:
            for form in forms:
                args = [a.replace("{dir}", d) for a in form]
                with self.subTest(args=args):
                    r = brelk(*args)
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    self.assertNotIn("refused", r.stdout)

    def test_address_information_from_the_tables(self):
        with IntDir() as d:
            r = brelk("--quiet", "parse", "1F001005I0000107", "1C001005!PLC_MODE",
                      "1F001005!PLC_FATAL_ERR", "1F001005!PLC_TIME", "--dir", d)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")  # quiet and successful: no log
        self.assertIn("bit 7, width 16\n  words: 00000005 11010080 00000001 00000007 00000010",
                      r.stdout)
        self.assertIn("command 0x0601 (PLC_MODE), status selector 1\n  C-series flag set",
                      r.stdout)
        self.assertIn("command 0x0601 (PLC_FATAL_ERR), status selector 2", r.stdout)
        self.assertIn("command 0x0701 (PLC_TIME), clock location AR 100", r.stdout)

    def test_refusals_say_why(self):
        cases = [
            (["2F001005D00100"], "no INT line for station key 2"),
            (["aF001005D00100"], "station key 'a' is not 0-9 or A-Z"),
            (["1C001005E00100"], "BRELK> Parse error: memory type E not allowed for C series"),
            (["1F001005D0010016"], "BRELK> Bitnumber should be in range:00-15 decimal"),
            (["1F001005!RUN", "--block"], "BRELK> Command gate RUN is not allowed as a block"),
            (["1F001005D00100", "--type", "bit"], "the driver logs no reason"),
        ]
        with IntDir() as d:
            for args, reason in cases:
                with self.subTest(args=args):
                    r = brelk("--quiet", "parse", *args, "--dir", d)
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(f"{args[0]}\n  refused: {reason}", r.stdout)
                    # Quiet shows the held log when the command failed.
                    self.assertIn("Int File Found", r.stderr)

    def test_without_an_int_file(self):
        with tempfile.TemporaryDirectory() as d:
            r = brelk("--quiet", "parse", "1F001005D00100", "--dir", d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("refused: no INT file was found", r.stdout)

    def test_one_refusal_among_accepted_gates_fails_the_command(self):
        with IntDir() as d:
            r = brelk("--quiet", "parse", "1F001005D00100", "2F001005D00100", "1F001005D00101",
                      "--dir", d)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.count("\n  refused: "), 1)
        self.assertEqual(r.stdout.count("words:"), 2)


class Check(unittest.TestCase):
    def test_node_line_words(self):
        cases = [
            ("timeout=50 demote=10 readonly nocontrol", 0, []),
            ("readonly spare", 1,
             ['BRELK.INT line 2: word "spare" is not known '
              '(timeout=N, demote=S, readonly, nocontrol)']),
            # Out of range: the driver ignores it as it ignores an unknown word.
            ("timeout=0 demote=86401 Readonly", 1,
             ['BRELK.INT line 2: word "timeout=0" is out of range (timeout=1-360000)',
              'BRELK.INT line 2: word "demote=86401" is out of range (demote=1-86400)',
              'BRELK.INT line 2: word "Readonly" is not known '
              '(timeout=N, demote=S, readonly, nocontrol)']),
        ]
        for words, status, said in cases:
            with self.subTest(words=words), IntDir(words) as d:
                r = brelk("--quiet", "check", "--dir", d)
                self.assertEqual(r.returncode, status, r.stdout)
                self.assertEqual(re.findall(r"(?m)^BRELK\.INT line .*$", r.stdout), said)
                # The node stands whatever its words.
                self.assertRegex(r.stdout, rf"(?m)^  A    {re.escape(GATEWAY)} ")


class Reads(unittest.TestCase):
    def json_lines(self, r):
        return [json.loads(line) for line in r.stdout.splitlines()]

    def test_refused_and_unreachable_gates_in_json(self):
        with IntDir() as d:
            # Key 1's gateway does not answer: a failed connection.
            r = brelk("--quiet", "poll", "2F001005D00100", "1F001005D00100", "--json",
                      "--timeout", "5", "--dir", d)
        self.assertEqual(r.returncode, 1)
        refused, failed = self.json_lines(r)
        self.assertEqual(refused["text"], "2F001005D00100")
        self.assertEqual((refused["result"], refused["values"]), (1, []))
        self.assertIn("no INT line for station key 2", refused["error"])
        self.assertEqual((failed["text"], failed["result"], failed["values"]),
                         ("1F001005D00100", 2, []))
        self.assertEqual((refused["round"], failed["round"]), (1, 1))

    def test_gate_text_is_escaped_in_json(self):
        with IntDir() as d:
            r = brelk("read", '2F"\\\t005D00100', "--json", "--dir", d)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.json_lines(r)[0]["text"], '2F"\\\t005D00100')


class Writes(unittest.TestCase):
    def test_written_only_when_the_driver_answered_0(self):
        # Key 1's gateway does not answer: the driver's write answers 1.
        with IntDir() as d:
            r = brelk("--quiet", "write", "1F001005D00100", "1", "--timeout", "5", "--dir", d)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "1F001005D00100 write failed (1)\n")


@dataclasses.dataclass
class WriteCase:
    args: list  # the gate, its values, options
    status: int = 0  # brelk's exit status
    says: str = ""  # on standard error when refused
    reads: tuple = ()  # (read arguments, the values read back)


@unittest.skipUnless(os.environ.get(NETNS_ENV) or os.geteuid() == 0,
                     "port 1023 needs root or a private network namespace (unshare -rn)")
class Gateway(unittest.TestCase):
    def json_lines(self, r):
        return [json.loads(line) for line in r.stdout.splitlines()]

    def test_write_then_read_every_kind(self):
        with IntDir() as d, Simulator():
            writes = [
                ["AF001005D00100", "4660"],
                ["AF001005D00200", "11", "22", "33", "0xFFFF"],
                ["AF001005D0030003", "1"],
                ["AF001005D00400", "305419896", "--type", "dword"],
                ["AF001005D00500", "-1"],
            ]
            for w in writes:
                r = brelk("--quiet", "write", *w, "--dir", d)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            # The form other scripts use: options after the command.
            r = brelk("--quiet", "read", "AF001005D00200", "--count", "4", "--dir", d, "--json")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(self.json_lines(r),
                             [{"text": "AF001005D00200", "result": 0,
                               "values": [11, 22, 33, 65535]}])
            reads = [
                (["AF001005D00100"], [4660]),
                (["AF001005D0030003"], [1]),
                (["AF001005D0030004"], [0]),
                (["AF001005D00400", "--type", "dword"], [305419896]),
                (["AF001005D00500"], [65535]),
            ]
            for args, values in reads:
                with self.subTest(args=args):
                    r = brelk("read", *args, "--json", "--dir", d)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(self.json_lines(r),
                                     [{"text": args[0], "result": 0, "values": values}])
            r = brelk("--quiet", "poll", "AF001005!PLC_TIME", "AF001005!PLC_STATUS", "--json",
                      "--dir", d)
            self.assertEqual(r.returncode, 0, r.stderr)
            clock, status = self.json_lines(r)
            self.assertRegex(clock["values"][0], r"^\d\d-\d\d-\d\d \d\d:\d\d:\d\d$")
            self.assertEqual(len(status["values"]), 4)

    # Each on addresses of its own, untouched before: a refused write must
    # leave them 0 and send nothing.
    WRITES = [
        WriteCase(["AF001005D00600", "65535"], reads=(["AF001005D00600"], [65535])),
        WriteCase(["AF001005D00601", "65536"], 2,
                  "65536 does not fit AF001005D00601: a 16-bit value is 0 to 65535, "
                  "or -32768 to -1", (["AF001005D00601"], [0])),
        WriteCase(["AF001005D00602", "0x10000"], 2, "0x10000 does not fit AF001005D00602",
                  (["AF001005D00602"], [0])),
        WriteCase(["AF001005D00603", "-32768"], reads=(["AF001005D00603"], [32768])),
        WriteCase(["AF001005D00604", "-32769"], 2, "-32769 does not fit AF001005D00604",
                  (["AF001005D00604"], [0])),
        WriteCase(["AF001005D00605", "70000"], 2, "70000 does not fit AF001005D00605",
                  (["AF001005D00605"], [0])),
        # A byte-wide area: timer completion flags.
        WriteCase(["AF001005t00010", "255"], reads=(["AF001005t00010"], [255])),
        WriteCase(["AF001005t00011", "256"], 2,
                  "256 does not fit AF001005t00011: an 8-bit value is 0 to 255, or -128 to -1",
                  (["AF001005t00011"], [0])),
        WriteCase(["AF001005t00012", "-128"], reads=(["AF001005t00012"], [128])),
        WriteCase(["AF001005t00013", "-129"], 2, "-129 does not fit AF001005t00013",
                  (["AF001005t00013"], [0])),
        WriteCase(["AF001005D0062005", "1"], reads=(["AF001005D00620"], [32])),
        WriteCase(["AF001005D0062106", "2"], 2, "a bit gate takes 0 or 1",
                  (["AF001005D00621"], [0])),
        WriteCase(["AF001005D0062206", "-1"], 2, "a bit gate takes 0 or 1",
                  (["AF001005D00622"], [0])),
        WriteCase(["AF001005D00700", "4294967295", "--type", "dword"],
                  reads=(["AF001005D00700", "--count", "2"], [65535, 65535])),
        WriteCase(["AF001005D00702", "-2147483648", "--type", "dword"],
                  reads=(["AF001005D00702", "--count", "2"], [0, 32768])),
        WriteCase(["AF001005D00704", "4294967296", "--type", "dword"], 2, "not a 32-bit number",
                  (["AF001005D00704", "--count", "2"], [0, 0])),
        WriteCase(["AF001005D00706", "-2147483649", "--type", "dword"], 2, "not a 32-bit number",
                  (["AF001005D00706", "--count", "2"], [0, 0])),
        # A block of 32-bit elements: two words each, the low one first.
        WriteCase(["AF001005D00710", "0x12345678", "-1", "70000", "--type", "dword"],
                  reads=(["AF001005D00710", "--count", "6"],
                         [0x5678, 0x1234, 65535, 65535, 4464, 1])),
        WriteCase(["AF001005D00720", "7", "--type", "dword", "--block"],
                  reads=(["AF001005D00720", "--count", "3"], [7, 0, 0])),
        # One value of a block out of range: none of the block is written.
        WriteCase(["AF001005D00730", "1", "65536", "3"], 2, "65536 does not fit AF001005D00730",
                  (["AF001005D00730", "--count", "3"], [0, 0, 0])),
        WriteCase(["AF001005t00020", "1", "2", "--type", "dword"], 2,
                  "AF001005t00020 is byte-wide: 32-bit values need a word area",
                  (["AF001005t00020", "--count", "4"], [0, 0, 0, 0])),
        WriteCase(["AF001005D00740", "1", "2", "--type", "text"], 2,
                  "AF001005D00740 takes one value as it is set up (a single gate), not 2",
                  (["AF001005D00740"], [0])),
        WriteCase(["AF001005!RUN", "256"], 2, "256 does not fit AF001005!RUN: RUN's mode byte"),
        WriteCase(["AF001005!RUN", "-1"], 2, "RUN's mode byte is 0 to 255"),
    ] + [
        # The status and clock gates only read: written, the driver would send
        # their read and answer 0.
        WriteCase([f"A{series}001005!{name}", "4"], 2,
                  f"A{series}001005!{name} cannot be written: {name} only reads the controller")
        for series, name in [("F", "PLC_STATUS"), ("F", "PLC_MODE"), ("F", "PLC_TIME"),
                             ("F", "PLC_FATAL_ERR"), ("F", "PLC_NON_FATAL_ERR"),
                             ("C", "PLC_STATUS"), ("C", "PLC_MODE"), ("C", "PLC_TIME"),
                             ("C", "PLC_NET_STATUS"), ("C", "PLC_LAN_STATUS")]
    ]

    def requests(self, sim, d):
        """What reached the controller since the last call: the simulator logs
        requests in the order they came, and a read of D999 marks the end."""
        r = brelk("--quiet", "read", "AF001005D00999", "--dir", d)
        self.assertEqual(r.returncode, 0, r.stderr)
        return sim.requests_before("read DM(82) addr 999 ")

    def test_values_fit_the_gate_or_nothing_is_sent(self):
        with IntDir() as d, Simulator() as sim:
            for case in self.WRITES:
                with self.subTest(args=case.args):
                    self.requests(sim, d)
                    r = brelk("--quiet", "write", *case.args, "--dir", d)
                    self.assertEqual(r.returncode, case.status, r.stdout + r.stderr)
                    sent = self.requests(sim, d)
                    if case.status == 0:
                        self.assertRegex(r.stdout, r"^\S+ written: \d+ values?\n$")
                        self.assertRegex(sent[-1], r" 0102 write ")
                    else:
                        self.assertEqual(r.stdout, "")
                        self.assertIn(case.says, r.stderr)
                        self.assertEqual(sent, [])
                    if case.reads:
                        args, values = case.reads
                        r = brelk("read", *args, "--json", "--dir", d)
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertEqual(self.json_lines(r)[0]["values"], values)

    def test_a_dword_block_is_one_write(self):
        with IntDir() as d, Simulator() as sim:
            self.requests(sim, d)
            r = brelk("--quiet", "write", "AF001005D00800", "1", "2", "3", "--type", "dword",
                      "--dir", d)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, "AF001005D00800 written: 3 values\n")
            sent = self.requests(sim, d)
        self.assertEqual(len(sent), 1, sent)
        self.assertIn("0102 write DM(82) addr 800 count 6", sent[0])

    def test_a_write_the_controller_refuses_is_not_written(self):
        with IntDir() as d, Simulator("--fault", "fins-end,main=11,sub=03,cmd=0102"):
            r = brelk("--quiet", "write", "AF001005D00100", "1", "--dir", d)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "AF001005D00100 write failed (1)\n")

    def test_text_output(self):
        with IntDir() as d, Simulator():
            self.assertEqual(brelk("write", "AF001005D00100", "4660", "--dir", d).returncode, 0)
            r = brelk("--quiet", "read", "AF001005D00100", "--dir", d)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, "AF001005D00100            4660 (0x1234)\n")

    def test_poll_fails_when_an_early_round_failed(self):
        # The gateway closes the connection on the first read only.
        with IntDir() as d, Simulator("--fault", "close,count=1"):
            r = brelk("--quiet", "poll", "AF001005D00100", "--times", "3", "--every", "0",
                      "--json", "--dir", d)
        self.assertEqual(r.returncode, 1, r.stdout)
        rounds = self.json_lines(r)
        self.assertEqual([(x["round"], x["result"]) for x in rounds], [(1, 2), (2, 0), (3, 0)])
        self.assertIn("read failed (2)", rounds[0]["error"])

    def test_poll_of_good_rounds_succeeds(self):
        with IntDir() as d, Simulator():
            r = brelk("--quiet", "poll", "AF001005D00100", "AF001005D00101", "--times", "2",
                      "--every=0", "--dir", d)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), 4)


@unittest.skipUnless(os.environ.get(NETNS_ENV) or os.geteuid() == 0,
                     "port 1023 needs root or a private network namespace (unshare -rn)")
class LinkStats(unittest.TestCase):
    NAMES = ["requests", "good_answers", "failed_exchanges", "rejected_answers",
             "connections_opened", "demotions", "refused_while_demoted", "state",
             "seconds_since_good_answer", "last_round_trip_us", "longest_round_trip_us",
             "routes_demoted"]

    def stats_of(self, r):
        """The statistics lines of --json output, by station key."""
        lines = [json.loads(line) for line in r.stdout.splitlines()]
        return {x["text"][0]: x for x in lines if x.get("text", "").endswith("!LINK_STATS")}

    def test_counts_after_reads(self):
        # Key 1's gateway refuses the connection: each read a failed exchange.
        with IntDir() as d, Simulator():
            r = brelk("--quiet", "stats", "A", "1", "--read", "AF001005D00100",
                      "--read", "1F001005D00100", "--times", "3", "--json", "--timeout", "5",
                      "--dir", d)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        stats = self.stats_of(r)
        self.assertEqual(list(stats["A"]["stats"]), self.NAMES)
        a, one = stats["A"]["stats"], stats["1"]["stats"]
        self.assertEqual(stats["A"]["values"], list(a.values()))
        self.assertEqual((a["requests"], a["good_answers"], a["failed_exchanges"],
                          a["connections_opened"], a["state"], a["seconds_since_good_answer"]),
                         (3, 3, 0, 1, 0, 0))
        self.assertGreater(a["last_round_trip_us"], 0)
        self.assertGreaterEqual(a["longest_round_trip_us"], a["last_round_trip_us"])
        self.assertEqual((one["requests"], one["good_answers"], one["failed_exchanges"],
                          one["connections_opened"], one["seconds_since_good_answer"]),
                         (3, 0, 3, 0, -1))

    def test_text_and_refused_keys(self):
        with IntDir() as d:
            r = brelk("--quiet", "stats", "A", "Z", "--dir", d)
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertIn(f"station key A ({GATEWAY})\n  requests                            0\n",
                      r.stdout)
        self.assertIn("  seconds since good answer          -1 (never)\n", r.stdout)
        self.assertIn("ZF001005!LINK_STATS      refused by the parser: no INT line for station "
                      "key Z", r.stdout)

    def test_poll_prints_scan_times_and_the_keys_stats(self):
        with IntDir() as d, Simulator():
            r = brelk("--quiet", "poll", "AF001005D00100", "AF001005D00101", "2F001005D00100",
                      "--times", "2", "--every", "0", "--stats", "--json", "--dir", d)
        self.assertEqual(r.returncode, 1, r.stdout)  # key 2 has no node
        lines = [json.loads(line) for line in r.stdout.splitlines()]
        scans = [x["scan_ms"] for x in lines if "scan_ms" in x]
        self.assertEqual(len(scans), 1)
        self.assertEqual(len(scans[0]), 2)
        self.assertTrue(all(ms > 0 for ms in scans[0]), scans)
        stats = self.stats_of(r)
        self.assertEqual(list(stats), ["A"])  # each key once, none without a node
        self.assertEqual(stats["A"]["stats"]["requests"], 4)
        self.assertEqual(stats["A"]["stats"]["good_answers"], 4)

    def test_poll_stats_as_text(self):
        with IntDir() as d, Simulator():
            r = brelk("--quiet", "poll", "AF001005D00100", "--every", "0", "--stats",
                      "--dir", d)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"(?m)^scan time \(wall time per round\): last [\d.]+ ms, "
                                   r"mean [\d.]+ ms, longest [\d.]+ ms over 1 round$")
        self.assertIn("\n  good answers                        1\n", r.stdout)


def address(octet):
    """Another address beside the gateway's."""
    return GATEWAY.rsplit(".", 1)[0] + f".{octet}"


@unittest.skipUnless(os.environ.get(NETNS_ENV) or os.geteuid() == 0,
                     "port 1023 needs root or a private network namespace (unshare -rn)")
class Probe(unittest.TestCase):
    """brelk probe against a plant where every stage fails somewhere."""

    def plant(self):
        # Gateway A (the Simulator's): 1:5 in program mode, 1:6 running with its
        # clock an hour ahead, 1:7 a C-mode controller refusing its commands, 1:8
        # a FINS node the network unit does not find; 1:9 does not exist.
        return Simulator(
            "--controller", "1:6,mode=run,clock-offset=3600", "--controller", "1:7",
            "--fault", "c-end,code=16,count=every,at=1:7", "--controller", "1:8",
            "--fault", "fins-end,main=02,sub=01,count=every,at=1:8",
            # B names no network; Q never answers the network question; S is a
            # black hole: its connects are never accepted nor refused.
            "--gateway", address(3), "--network", "none",
            "--gateway", address(4), "--fault", "no-answer,cmd=query,count=every",
            "--gateway", address(5), "--fault", "black-hole")

    def int_dir(self):
        d = tempfile.mkdtemp(prefix="brelk-probe-")
        with open(os.path.join(d, "BRELK.INT"), "w") as f:
            f.write(f"A = {GATEWAY}\n1 = {UNREACHABLE}\nB = {address(3)}\nQ = {address(4)}\n"
                    f"S = {address(5)}\nN = nosuch.invalid\nx = {GATEWAY}\n"
                    f"K = {GATEWAY} readonyl\n")
        self.addCleanup(shutil.rmtree, d)
        return d

    def test_each_stage_fails_where_the_plant_breaks(self):
        d = self.int_dir()
        with self.plant() as sim:
            r = brelk("--quiet", "probe", "AF001005", "AF001006D00100", "AC001007", "AF001008",
                      "AF001009", "BF001005", "EF001005", "--json", "--timeout", "10",
                      "--dir", d)
            # Read-only: the network question, status and clock reads, nothing else.
            brelk("--quiet", "read", "AF001005D00777", "--dir", d)
            asked = sim.requests_before("addr 777")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        lines = [json.loads(line) for line in r.stdout.splitlines()]
        stations = {x["station"]: x for x in lines if "host" in x}
        controllers = {x["gate"]: x for x in lines if "gate" in x}
        faults = [x for x in lines if "host" not in x and "gate" not in x]

        self.assertEqual({k: x["stage"] for k, x in stations.items()},
                         {"A": "ok", "1": "connect", "B": "network", "Q": "network",
                          "S": "connect", "N": "lookup", "K": "ok"})
        self.assertEqual({k: x["stage"] for k, x in controllers.items()},
                         {"AF001005": "ok", "AF001006": "ok", "AC001007": "controller",
                          "AF001008": "route", "AF001009": "route", "BF001005": "network",
                          "EF001005": "lookup"})
        # Failures carry the driver's line and the reference's words on it.
        for key, line in [("1", "Socket was not connected, iRC=111"),
                          ("B", f"BRELK>Network of anynet {address(3)} is unknown!"),
                          ("Q", "BRELK>ChkSock failed in GetnetworkVer, rc=1"),
                          ("S", "Socket was not connected!"),
                          ("N", "Host nosuch.invalid not found on Line:6. Check your HOSTS file !")]:
            with self.subTest(station=key):
                self.assertEqual(stations[key]["line"], line)
                explained = subprocess.run([*tool("brelk"), "explain", line], capture_output=True,
                                           text=True, timeout=60).stdout
                self.assertIn(stations[key]["meaning"].split(". ")[0], " ".join(explained.split()))
        self.assertEqual(controllers["AF001009"]["code"],
                         "Gateway error byte (NSB) 02: network known but not the node")
        self.assertEqual(controllers["AF001008"]["code"],
                         "FINS end code 02 01: destination node not in network")
        self.assertEqual(controllers["AC001007"]["code"], "C-mode end code 16: command not supported")
        self.assertIn("no node line", controllers["EF001005"]["reason"])
        self.assertIn("stopped at network", controllers["BF001005"]["reason"])
        # The INT file's own faults, by line: the illegal key and the misspelt word.
        self.assertEqual([(x["station"], x["int_line"]) for x in faults], [(None, 7), ("K", 8)])
        self.assertIn("Illegal Key:x found on Line:7!", faults[0]["line"])
        self.assertIn('word "readonyl" is not known', faults[1]["reason"])

        # Each stage's time is its own: the unanswered question took three timeouts
        # after a quick connect; the black hole's connect took them.
        self.assertLess(stations["Q"]["connect_ms"], 250)
        self.assertGreaterEqual(stations["Q"]["network_ms"], 250)
        self.assertGreaterEqual(stations["S"]["connect_ms"], 250)
        self.assertEqual(stations["A"]["network"], "SYSMAC SLK")
        self.assertEqual((controllers["AF001005"]["mode"], controllers["AF001006"]["mode"]),
                         ("program", "run"))
        # The controller's clock shows whole seconds: in step is -1 to 0.
        self.assertTrue(-1.5 < controllers["AF001005"]["clock_offset_s"] <= 0.5, controllers)
        self.assertAlmostEqual(controllers["AF001006"]["clock_offset_s"], 3600, delta=1.5)

        commands = {re.search(r"\d+:\d+ (\w+ \S+)", line).group(1) for line in asked}
        self.assertLessEqual(commands, {"0601 status-read", "0701 clock-read", "10 status-read",
                                        "1C read"}, asked)

    def test_a_plant_that_answers(self):
        with IntDir() as d, Simulator("--controller", "1:6"):
            with open(os.path.join(d, "BRELK.INT"), "w") as f:
                f.write(f"A = {GATEWAY}\n")
            r = brelk("--quiet", "probe", "AF001005D00100", "AF001006", "--dir", d)
            # Without a GATE the station is asked through network 0 node 0, which
            # the gateway does not know: the station still answered.
            bare = brelk("--quiet", "probe", "--dir", d)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"(?m)^station A  ok +\S+  lookup [\d.]+ ms  connect [\d.]+ ms  "
                                   r"network [\d.]+ ms  \"SYSMAC SLK\"$")
        self.assertRegex(r.stdout, r"(?m)^controller AF001005  ok +status [\d.]+ ms  mode program  "
                                   r"clock \d\d-\d\d-\d\d \d\d:\d\d:\d\d \([-+][\d.]+ s from this PC\)$")
        self.assertEqual(len(r.stdout.splitlines()), 3, r.stdout)
        self.assertEqual(bare.returncode, 0, bare.stdout + bare.stderr)
        self.assertRegex(bare.stdout, r"^station A  ok ")

    def int_dir_with(self, text):
        d = tempfile.mkdtemp(prefix="brelk-probe-")
        self.addCleanup(shutil.rmtree, d)
        with open(os.path.join(d, "BRELK.INT"), "w") as f:
            f.write(text)
        return d

    def test_a_key_whose_last_line_failed_keeps_its_first(self):
        # The second line of B does not load: B is still the first line's node,
        # and the line that failed is a fault of its own (its nocontrol does not
        # hold).
        d = self.int_dir_with(f"B = {GATEWAY}\nB = nosuch.invalid nocontrol\n")
        with Simulator():
            r = brelk("--quiet", "probe", "--json", "--dir", d)
        lines = [json.loads(line) for line in r.stdout.splitlines()]
        stations = [x for x in lines if "host" in x]
        faults = [x for x in lines if "int_line" in x]
        self.assertEqual([(x["station"], x["host"], x["stage"]) for x in stations],
                         [("B", GATEWAY, "ok")], r.stdout)
        self.assertEqual([(x["station"], x["int_line"], x["line"]) for x in faults],
                         [("B", 2, "Host nosuch.invalid not found on Line:2. Check your HOSTS "
                                   "file !")], r.stdout)

    def test_a_route_demoted_by_probe_itself(self):
        # 1:9 does not exist: its first read demotes its route; the C-mode gate
        # of the same controller is refused at once, and probe says why.
        d = self.int_dir_with(f"A = {GATEWAY} demote=30\n")
        with Simulator():
            r = brelk("--quiet", "probe", "AF001005", "AF001009", "AC001009", "--json",
                      "--dir", d)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        controllers = {x["gate"]: x for x in map(json.loads, r.stdout.splitlines()) if "gate" in x}
        self.assertEqual({g: (x["stage"], x.get("route_demoted", False))
                          for g, x in controllers.items()},
                         {"AF001005": ("ok", False), "AF001009": ("route", True),
                          "AC001009": ("route", True)})
        self.assertIn("an earlier request of this probe demoted its route",
                      controllers["AC001009"]["reason"])

    def test_without_an_int_file(self):
        d = tempfile.mkdtemp(prefix="brelk-probe-")
        self.addCleanup(shutil.rmtree, d)
        r = brelk("--quiet", "probe", "1F001005", "--dir", d)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Int File not found!. Check again your INT file name!", r.stdout)
        self.assertRegex(r.stdout, r"(?m)^controller 1F001005  lookup")


def in_private_namespace():
    """Re-runs this script in its own network namespace; the exit status, or None."""
    if os.environ.get(NETNS_ENV) or not shutil.which("unshare"):
        return None
    probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    env = dict(os.environ, **{NETNS_ENV: "1"})
    script = 'ip link set lo up && exec "$@"'
    return subprocess.run(["unshare", "-rn", "sh", "-c", script, "sh", sys.executable,
                           *sys.argv], env=env).returncode


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    status = in_private_namespace()
    if status is not None:
        sys.exit(status)
    BIN, VERSION = sys.argv[1], sys.argv[2]
    if not os.environ.get(NETNS_ENV):
        # The machine's own loopback: out of the way of other tests and the demo.
        GATEWAY, UNREACHABLE = "127.0.77.2", "127.0.77.17"
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
