"""What the phone benchmarks share: the manager in a working directory of its
own, paired phones, light WebSocket clients, the simulated rooms and the
manager's CPU time and resident memory from /proc. Everything runs inside
scripts/sandbox: the manager on the front desk, the rest on the STB host.
"""
import base64
import json
import os
import resource
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'tests', 'support'))
import webdriver as bt  # noqa: E402  (the tests' WebDriver client)
from webdriver import NoRedirect, served  # noqa: E402,F401

# The port of chromedriver in the benchmarks (the phone test's).
DRIVER_PORT = 9515

PORT = 8686
TICKS = os.sysconf('SC_CLK_TCK')


def desk():
    return os.environ['KORVELLA_DESK_ADDR']


def stb_addresses():
    return os.environ['KORVELLA_STB_ADDRS'].split()


def base_url():
    return 'http://%s:%d' % (desk(), PORT)


def allow_files(count):
    """This process may hold count sockets (the floods open many)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(count, hard), hard))


class Manager:
    """The manager in a temporary working directory, offscreen."""

    def __init__(self, build, conf=None, file_limit=None):
        self.build = build
        self.work = tempfile.mkdtemp(prefix='phonebench')
        os.makedirs(os.path.join(self.work, 'config'))
        if conf:
            with open(os.path.join(self.work, 'config', 'korvella.conf'), 'w') as f:
                json.dump({'korvellaConfig': conf}, f)
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen', QT_QUICK_BACKEND='software',
                   KORVELLA_NO_SPEECH='1')
        program = os.path.join(build, 'korvella')

        def limit():
            # A system's limit of open files, soft and hard (1024 on many).
            if file_limit:
                resource.setrlimit(resource.RLIMIT_NOFILE, (file_limit, file_limit))
        self.proc = subprocess.Popen([program], cwd=self.work, env=env, preexec_fn=limit,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def pair_codes(self, count, prefix='p'):
        tool = os.path.join(self.build, 'tools', 'phones', 'korvella-phones')
        return [subprocess.run([tool, 'pair', '--name', '%s%d' % (prefix, i)], cwd=self.work,
                               check=True, capture_output=True, text=True).stdout.split()[-1]
                for i in range(count)]

    def cpu_seconds(self):
        return sum(self.cpu_split())

    def cpu_split(self):
        """User and system CPU seconds so far."""
        with open('/proc/%d/stat' % self.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return int(fields[11]) / TICKS, int(fields[12]) / TICKS

    def memory_kb(self, key='VmRSS'):
        with open('/proc/%d/status' % self.pid) as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
        return 0

    def file_limit(self):
        with open('/proc/%d/limits' % self.pid) as f:
            for line in f:
                if line.startswith('Max open files'):
                    return '%s (hard %s)' % tuple(line.split()[3:5])
        return '?'

    def open_files(self):
        try:
            return len(os.listdir('/proc/%d/fd' % self.pid))
        except OSError:
            return 0

    def stop(self):
        bt.stop_all([self.proc], 10)


class Simulator:
    """korvella-stbsim on the STB host (the caller is there already), with
    its control input open and its JSON lines read by a thread."""

    def __init__(self, build, args, on_line=None):
        self.proc = subprocess.Popen(
            [os.path.join(build, 'tools', 'stbsim', 'korvella-stbsim')] + args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            bufsize=1)
        self.lock = threading.Lock()
        self.on_line = on_line
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if self.on_line:
                try:
                    self.on_line(json.loads(line))
                except ValueError:
                    pass

    def control(self, line):
        with self.lock:
            self.proc.stdin.write(line + '\n')
            self.proc.stdin.flush()

    def stop(self):
        bt.stop_all([self.proc])


def redeem(code):
    """The token a pairing code gets."""
    opener = urllib.request.build_opener(NoRedirect)
    try:
        opener.open(base_url() + '/pair?code=' + code, timeout=5)
    except urllib.error.HTTPError as e:
        cookie = e.headers.get('Set-Cookie', '')
        if e.code == 303 and '=' in cookie:
            return cookie.split(';')[0].split('=', 1)[1]
        raise RuntimeError('pairing refused: %d' % e.code)
    raise RuntimeError('pairing: no redirect')


def open_live(token, source):
    """A WebSocket live channel from source (its own address, as a venue's
    phones have); returns the socket after the handshake."""
    s = socket.create_connection((desk(), PORT), timeout=5, source_address=(source, 0))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(('GET /live HTTP/1.1\r\nHost: %s:%d\r\nOrigin: http://%s:%d\r\n'
               'Cookie: korvella_phone=%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
               'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
               % (desk(), PORT, desk(), PORT, token, key)).encode())
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = s.recv(1)
        if not chunk:
            raise RuntimeError('live channel refused')
        head += chunk
    if b' 101 ' not in head.split(b'\r\n')[0]:
        raise RuntimeError(head[:100])
    return s


def read_message(s, timeout=10):
    """One text message from a live channel (server frames are unmasked)."""
    s.settimeout(timeout)

    def exact(n):
        data = b''
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise RuntimeError('channel closed')
            data += chunk
        return data

    payload = b''
    while True:
        b0, b1 = exact(2)
        length = b1 & 0x7f
        if length == 126:
            length = struct.unpack('>H', exact(2))[0]
        elif length == 127:
            length = struct.unpack('>Q', exact(8))[0]
        data = exact(length)
        opcode = b0 & 0x0f
        if opcode in (0, 1):
            payload += data
            if b0 & 0x80:
                return payload.decode('utf-8')


# A masked, empty ping: what a phone's browser sends now and then, so the
# server sees a live client.
PING = bytes([0x89, 0x80]) + os.urandom(4)


class LightClients:
    """Live channels that read everything and answer nothing but a ping now
    and then (the server drops a channel silent for 30 s)."""

    def __init__(self, tokens, sources):
        self.sockets = [open_live(t, sources[i % len(sources)]) for i, t in enumerate(tokens)]
        for s in self.sockets:
            s.setblocking(False)
        self.bytes = 0
        self.running = True
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        last_ping = time.monotonic()
        while self.running:
            ready, _, _ = select.select(self.sockets, [], [], 0.5)
            for s in ready:
                try:
                    self.bytes += len(s.recv(65536))
                except OSError:
                    pass
            if time.monotonic() - last_ping > 10:
                last_ping = time.monotonic()
                for s in self.sockets:
                    try:
                        s.send(PING)
                    except OSError:
                        pass

    def close(self):
        self.running = False
        self.thread.join()
        for s in self.sockets:
            s.close()
        self.sockets = []
