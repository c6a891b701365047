#!/usr/bin/env python3
"""korvo-diag serve (and bridge) as an attacker on this machine sees them: the launch code, the
per-launch host name and its session cookie, a flood of idle connections, oversized and queued page input, the modes of
the files in the home, and stderr. Loopback only. Usage: serve_attack_test.py KORVO_DIAG"""
import base64
import http.client
import json
import os
import re
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

KORVO_DIAG = None
MIB = 1 << 20


def command(function, call_id, **params):
    return json.dumps({"functionName": function, "jsCallId": call_id,
                       "params": dict({"context": {}}, **params)})


class Server:
    """One `korvo-diag serve` with a home of its own; stderr is collected."""

    def __init__(self, file_limit=None):
        self.home = tempfile.mkdtemp(prefix="korvo-serve-")
        limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (file_limit, file_limit))
                 if file_limit else None)
        self.proc = subprocess.Popen([KORVO_DIAG, "serve", "--home", self.home],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     preexec_fn=limit)
        line = self.proc.stdout.readline().decode()
        match = re.search(r"http://([0-9a-f]{32}\.localhost):(\d+)(/[0-9a-f]{64}/)", line)
        if not match:
            # The caller never gets a server to clean up after: leave nothing behind here.
            self.proc.kill()
            self.proc.wait()
            shutil.rmtree(self.home, True)
            raise AssertionError("no launch address: %r" % line)
        self.port, self.launch = int(match.group(2)), match.group(3)
        self.host = "%s:%d" % (match.group(1), self.port)
        self.origin = "http://" + self.host
        self.err = b""
        self._reader = threading.Thread(target=self._read_err, daemon=True)
        self._reader.start()

    def _read_err(self):
        for chunk in iter(lambda: self.proc.stderr.read1(65536), b""):
            self.err += chunk

    def get(self, target, cookie=None, origin=None, timeout=5, headers=None, host=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        headers = dict(headers or {}, Host=self.host if host is None else host)
        if cookie:
            headers["Cookie"] = cookie
        if origin:
            headers["Origin"] = origin
        conn.request("GET", target, headers=headers)
        reply = conn.getresponse()
        reply.body = reply.read()
        conn.close()
        return reply

    def session(self):
        reply = self.get(self.launch)
        assert reply.status == 303, reply.status
        return reply.getheader("Set-Cookie").split(";")[0]

    def rss_kib(self, field="VmRSS"):
        with open("/proc/%d/status" % self.proc.pid) as status:
            return int(re.search(field + r":\s+(\d+)", status.read()).group(1))

    def sanitized(self):
        with open("/proc/%d/maps" % self.proc.pid) as maps:
            return re.search(r"lib[at]san", maps.read()) is not None

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as stat_file:
            fields = stat_file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode


class PageSocket:
    """A minimal WebSocket client (RFC 6455), enough to play the page."""

    def __init__(self, server, cookie, origin=None, path="/ws", host=None):
        self.sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n"
                   % (path, server.host if host is None else host, key, origin or server.origin))
        if cookie:
            request += "Cookie: %s\r\n" % cookie
        self.sock.sendall((request + "\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head else 0
        self.buffer = b""
        if self.status != 101:
            self.sock.close()

    def send(self, text):
        self.sock.sendall(self.frame(text))

    @staticmethod
    def frame(text):
        """`text` as one masked text frame."""
        payload = text.encode()
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack("!Q", len(payload))
        mask = os.urandom(4)
        return header + mask + _mask(payload, mask)

    def _take(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def receive(self):
        """(opcode, payload) of the next frame."""
        first, second = self._take(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack("!H", self._take(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", self._take(8))[0]
        return first & 0x0F, self._take(length)

    def answer(self, call_id, deadline):
        """The message with `call_id`; the others before it are returned too."""
        others = []
        self.sock.settimeout(max(0.01, deadline - time.monotonic()))
        while True:
            opcode, payload = self.receive()
            if opcode == 8:
                raise ConnectionError("closed: %r" % payload)
            message = json.loads(payload)
            data = message.get("data", message)
            if data.get("jsCallId") == call_id:
                return data, others
            others.append(data)

    def close(self):
        self.sock.close()


def _mask(payload, mask):
    if not payload:
        return payload
    # XOR in big integers: fast enough for megabytes.
    repeat = (mask * (len(payload) // 4 + 1))[:len(payload)]
    return (int.from_bytes(payload, "big") ^ int.from_bytes(repeat, "big")).to_bytes(
        len(payload), "big")


class ServeAttackTest(unittest.TestCase):
    def setUp(self):
        self.server = self.start_server()

    def start_server(self, **options):
        """A Server stopped, and its home removed, when the test ends."""
        server = Server(**options)
        self.addCleanup(shutil.rmtree, server.home, True)
        self.addCleanup(server.stop)
        return server

    def test_launch_code_works_once_and_only_the_cookie_opens_the_page(self):
        s = self.server
        first = s.get(s.launch)
        self.assertEqual(first.status, 303)
        self.assertEqual(first.getheader("Location"), "/")
        cookie_header = first.getheader("Set-Cookie")
        for attribute in ("HttpOnly", "SameSite=Strict", "Path=/"):
            self.assertIn(attribute, cookie_header)
        self.assertNotIn("Expires", cookie_header)
        self.assertNotIn("Domain", cookie_header, "host-only: for the launch's own name alone")
        cookie = cookie_header.split(";")[0]
        self.assertEqual(s.get(s.launch).status, 403, "a used code is refused")
        self.assertEqual(s.get("/").status, 403, "no cookie")
        self.assertEqual(s.get("/app.js").status, 403, "no cookie")
        self.assertEqual(s.get("/", cookie=cookie + "0").status, 403, "wrong cookie")
        self.assertEqual(s.get("/", cookie=cookie).status, 200)
        self.assertEqual(s.get("/", cookie=cookie, origin="http://attacker.example").status, 403)
        self.assertEqual(PageSocket(s, None).status, 403)
        self.assertEqual(PageSocket(s, cookie, origin="http://attacker.example").status, 403)
        page = PageSocket(s, cookie)
        self.assertEqual(page.status, 101)
        page.send(command("GetBasicInfo", "b1"))
        data, _ = page.answer("b1", time.monotonic() + 10)
        self.assertEqual(data["code"], 0)
        page.close()

    def test_the_cookie_replayed_at_any_other_host_or_origin_opens_nothing(self):
        # A script that somehow holds the cookie sets Host and Origin as it likes; only the
        # launch's own name and origin are served.
        s = self.server
        cookie = s.session()
        label, port = s.host.split(":")
        hosts = ["127.0.0.1:%d" % s.port, "localhost:%d" % s.port, "[::1]:%d" % s.port,
                 "%s:%d" % (label, s.port + 1), "x" + s.host, label.split(".")[0] + ":" + port,
                 label, ""]
        origins = [None, s.origin, "http://127.0.0.1:%d" % s.port, "http://localhost:%d" % s.port,
                   "http://attacker.example", "null"]
        for host in hosts:
            for origin in origins:
                with self.subTest(host=host, origin=origin):
                    self.assertEqual(s.get("/", cookie=cookie, origin=origin, host=host).status,
                                     403)
                    self.assertEqual(s.get("/view.json", cookie=cookie, origin=origin,
                                           host=host).status, 403)
                    page = PageSocket(s, cookie, origin=origin or s.origin, host=host)
                    self.assertEqual(page.status, 403)
        for origin in origins[2:]:
            self.assertEqual(PageSocket(s, cookie, origin=origin).status, 403, origin)
        page = PageSocket(s, cookie)
        self.assertEqual(page.status, 101)
        page.close()

    def test_a_page_text_over_the_cap_is_answered_and_the_socket_stays_open(self):
        s = self.server
        page = PageSocket(s, s.session())
        page.send(command("History", "big", operation=1, data={"k": "v" * (5 * MIB)}))
        page.send(command("GetBasicInfo", "after"))
        data, _ = page.answer("big", time.monotonic() + 30)
        self.assertEqual(data, {"code": 106032, "jsCallId": "big", "success": False})
        data, _ = page.answer("after", time.monotonic() + 10)
        self.assertEqual(data["code"], 0)
        page.close()
        s.stop()
        lines = [line for line in s.err.decode().splitlines() if "over 4 MiB" in line]
        self.assertEqual(len(lines), 1, s.err)

    def test_a_launch_from_a_file_moves_on_by_a_page_of_its_own(self):
        # The --open redirect page is a file: the browser sends no Strict cookie on a redirect
        # of a navigation it started, so the server moves on to "/" by a same-site page.
        s = self.server
        reply = s.get(s.launch, headers={"Sec-Fetch-Site": "cross-site"})
        self.assertEqual(reply.status, 200)
        self.assertIn(b'http-equiv="refresh" content="0; url=/"', reply.body)
        cookie = reply.getheader("Set-Cookie").split(";")[0]
        self.assertEqual(s.get("/", cookie=cookie).status, 200)
        self.assertEqual(s.get(s.launch, headers={"Sec-Fetch-Site": "cross-site"}).status, 403)

    def test_idle_flood_leaves_the_page_answered_within_a_second(self):
        self.server.stop()
        self.server = self.start_server(file_limit=1024)
        s = self.server
        cookie = s.session()
        page = PageSocket(s, cookie)
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
        idle, stop = [], threading.Event()
        try:
            for _ in range(1100):
                idle.append(socket.create_connection(("127.0.0.1", s.port)))
            # Connections beyond the file limit wait in the backlog: a server that keeps trying
            # to take them burns a whole core while nothing else happens.
            cpu_before, started = s.cpu_seconds(), time.monotonic()
            time.sleep(1.0)
            cpu_share = (s.cpu_seconds() - cpu_before) / (time.monotonic() - started)
            self.assertLess(cpu_share, 0.5, "the server spins on a full file table")

            def reconnect():
                while not stop.is_set():
                    try:
                        socket.create_connection(("127.0.0.1", s.port), timeout=1).close()
                    except OSError:
                        pass
            churn = threading.Thread(target=reconnect, daemon=True)
            churn.start()
            for i in range(5):
                sent = time.monotonic()
                page.send(command("GetBasicInfo", "f%d" % i))
                data, _ = page.answer("f%d" % i, sent + 5)
                self.assertLess(time.monotonic() - sent, 1.0, "GetBasicInfo took too long")
                self.assertEqual(data["code"], 0)
                time.sleep(0.2)
            self.assertEqual(s.get("/", cookie=cookie).status, 200)
        finally:
            stop.set()
            for sock in idle:
                sock.close()
            page.close()

    def test_oversized_values_are_refused_and_memory_stays_bounded(self):
        s = self.server
        page = PageSocket(s, s.session())
        value = "v" * (3 * MIB)
        for i in range(6):
            page.send(command("History", "h%d" % i, operation=1, data={"k%d" % i: value}))
        for i in range(6):
            data, _ = page.answer("h%d" % i, time.monotonic() + 60)
            self.assertEqual(data["code"], 106032)
        page.send(command("History", "get", operation=0))
        data, _ = page.answer("get", time.monotonic() + 10)
        self.assertEqual(data["payload"], {}, "nothing was stored")
        peak_mib = s.rss_kib("VmHWM") / 1024
        # A sanitizer's shadow memory and quarantine say nothing about ours.
        if not s.sanitized():
            self.assertLess(peak_mib, 400, "peak RSS %.0f MiB" % peak_mib)
        page.close()

    def test_a_take_over_drops_what_the_old_page_queued(self):
        s = self.server
        cookie = s.session()
        old = PageSocket(s, cookie)
        value = "v" * (2 * MIB)
        frames = [PageSocket.frame(command("History", "q%d" % i, operation=1, data={"k": value}))
                  for i in range(40)]
        sender = threading.Thread(target=lambda: _send_quietly(old, frames))
        sender.start()
        time.sleep(1.0)
        new = PageSocket(s, cookie)
        sent = time.monotonic()
        new.send(command("GetBasicInfo", "n1"))
        data, before = new.answer("n1", sent + 30)
        sender.join(30)
        self.assertEqual(data["code"], 0)
        queued_answers = [d for d in before if str(d.get("jsCallId", "")).startswith("q")]
        self.assertLessEqual(len(queued_answers), 6, "the old page's queue was handled")
        old.close()
        new.close()

    def test_files_in_the_home_are_private(self):
        s = self.server
        page = PageSocket(s, s.session())
        # Only LocalData answers on success; it comes last, so the others are done by then.
        page.send(command("ExportMemoryLog", "m"))
        page.send(command("SetAutosaveFile", "a", memlog_enable=True))
        page.send(command("ExportDiagnosticsData", "e", json="{}"))
        page.send(command("LocalData", "l", operation=1, data={"a": 1}))
        self.assertEqual(page.answer("l", time.monotonic() + 30)[0]["code"], 0)
        page.close()
        self.assertEqual(s.stop(), 128 + signal.SIGINT)
        self.assertEqual(stat.S_IMODE(os.stat(s.home).st_mode), 0o700)
        files = []
        for folder, _, names in os.walk(s.home):
            files += [os.path.join(folder, name) for name in names]
        self.assertGreaterEqual(len(files), 6, files)
        for path in files:
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, path)

    def test_an_export_accepted_right_before_ctrl_c_is_on_disk(self):
        s = self.server
        page = PageSocket(s, s.session())
        text = _export_text()
        page.send(command("ExportDiagnosticsData", "e", json=text))
        # Handled in order: once LocalData is answered the export was accepted; its write
        # (megabytes) may still be under way on the io runner when SIGINT comes.
        page.send(command("LocalData", "l", operation=1, data={"a": 1}))
        self.assertEqual(page.answer("l", time.monotonic() + 30)[0]["code"], 0)
        self.assertEqual(s.stop(), 128 + signal.SIGINT)
        page.close()
        self.assertEqual(_exported(s.home), [text])

    def test_stderr_escapes_control_characters_and_summarises_refusals(self):
        s = self.server
        page = PageSocket(s, s.session())
        page.send("\x1b[2J\x1b]0;owned\x07 not json")
        page.send(command("GetBasicInfo", "after"))
        page.answer("after", time.monotonic() + 10)
        for _ in range(200):
            s.get("/")
        page.close()
        s.stop()
        err = s.err.decode(errors="replace")
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        self.assertIn("\\x1b[2J", err)
        refusals = [line for line in err.splitlines() if "Open the diagnostics page" in line]
        self.assertLessEqual(len(refusals), 4, refusals)
        self.assertTrue(any("more requests" in line for line in refusals), refusals)


def _export_text():
    # Most of a page text, so that writing it takes a while after it is accepted.
    return json.dumps({"filler": "x" * (3 * MIB)})


def _exported(home):
    """The texts of the export files under `home`."""
    texts = []
    for folder, _, names in os.walk(home):
        for name in names:
            if name.startswith("diagnostic_data_"):
                with open(os.path.join(folder, name)) as exported:
                    texts.append(exported.read())
    return texts


class BridgeLineTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="korvo-bridge-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def bridge(self, lines):
        """A bridge of its own home, given `lines` in one write (the input stays open)."""
        home = tempfile.mkdtemp(dir=self.home)
        proc = subprocess.Popen([KORVO_DIAG, "bridge", "--home", home], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        proc.stdin.write("\n".join(lines).encode() + b"\n")
        proc.stdin.flush()
        return home, proc

    def test_an_export_accepted_before_the_end_is_on_disk(self):
        text = _export_text()
        export = command("ExportDiagnosticsData", "e", json=text)
        # "!quit" right behind the export, in several bridges at once: the io runner is still
        # busy with most of them when the module is told to end.
        runs = [self.bridge([export, "!quit"]) for _ in range(6)]
        runs.append(self.bridge([export]))  # the end of input
        for home, proc in runs:
            _, err = proc.communicate(timeout=60)  # ends the input
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(_exported(home), [text], err)
        home, proc = self.bridge([export, command("LocalData", "l", operation=1, data={"a": 1})])
        self.assertIn(b'"l"', proc.stdout.readline())
        proc.send_signal(signal.SIGTERM)
        # The input stays open until the signal has ended the run, or its end would race it.
        proc.wait(timeout=60)
        proc.stdin.close()
        err = proc.stderr.read()
        self.assertEqual(proc.returncode, 128 + signal.SIGTERM, err)
        self.assertEqual(_exported(home), [text], err)

    def test_an_overlong_line_is_dropped_and_the_rest_goes_on(self):
        home = self.home
        lines = ["x" * (5 * MIB), command("GetBasicInfo", "b1")]
        result = subprocess.run([KORVO_DIAG, "bridge", "--home", home],
                                input="\n".join(lines).encode() + b"\n",
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(result.stdout.splitlines()), 1)
        self.assertIn(b'"b1"', result.stdout)
        self.assertEqual(result.stderr.count(b"discarded"), 1, result.stderr)


def _send_quietly(page, frames):
    try:
        for frame in frames:
            page.sock.sendall(frame)
    except OSError:
        pass


if __name__ == "__main__":
    KORVO_DIAG = sys.argv.pop(1)
    unittest.main()
