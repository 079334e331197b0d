#!/usr/bin/env python3
"""The manager under a flood on the phone port: for 10 s, junk HTTP requests
as fast as a few senders go (random bytes, headers and bodies over the
limits, requests without a token or with a false one, upgrades without one,
pipelined requests, requests cut off halfway) from many addresses, and
1,000 connections opened that never send a whole request (4 from each of
250 addresses). Meanwhile a room that the desk holds locked reports itself
open every 1.2 s, and the time until the desk's lock command reaches it is
taken, as at idle.

    scripts/sandbox -n 250 python3 bench/phones/flood.py build [FLOOD_SECONDS]

Prints the manager's resident memory at idle and at its peak, and the room
link's answers. Goals: peak at most idle + 50 MB; every answer within 1 s.
The exit status is 0 when both are met.
"""
import json
import os
import random
import socket
import statistics
import sys
import threading
import time

import phonebench as pb

HALF_OPEN = 1000
JUNK_SENDERS = 32
PROBE_ACCOUNT = 1999
# The room link (protocol.h): reports to a group, commands to a room's
# address; type 4 locks.
REPORT_GROUP = '224.0.0.8'
REPORT_PORT = 19262
COMMAND_PORT = 18108
LOCK_COMMAND = '4'  # numbers go as strings


class RoomLinkProbe:
    """A room of the bench's own (beside 16 simulated ones) reports itself
    locked once, then open: the desk keeps its view and answers each such
    report with a lock command to the room's address. The time from the
    report to the command's arrival is the answer's. Its reports are 1.2 s
    apart: the desk drops a room's reports that come within a second of
    the last one."""

    SPACING = 1.2

    def __init__(self, build, address):
        self.sim = pb.Simulator(build, ['--rooms', '16'])
        self.address = address
        # Beside the simulated rooms' socket on every address (both may).
        self.commands = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.commands.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.commands.bind((address, COMMAND_PORT))
        self.reports = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.reports.bind((address, 0))
        self.reports.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        self.reports.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        self.last = 0.0

    def report(self, locked):
        time.sleep(max(0, self.last + self.SPACING - time.monotonic()))
        self.last = time.monotonic()
        self.reports.sendto(json.dumps({
            'query': 'stbInfo', 'account': PROBE_ACCOUNT, 'roomName': 'Z999', 'isServer': 0,
            'isCloseRoom': 1 if locked else 0, 'musicVolume': 50, 'cprtPayStatus': 1,
            'cprtSigned': 1}).encode(), (REPORT_GROUP, REPORT_PORT))

    def ask(self, timeout=3.0):
        """One round trip; its time in seconds, None without an answer."""
        self.commands.setblocking(False)
        try:
            while self.commands.recv(65536):  # what an earlier round left
                pass
        except OSError:
            pass
        self.report(locked=False)
        t0 = self.last
        end = t0 + timeout
        while time.monotonic() < end:
            self.commands.settimeout(max(0.001, end - time.monotonic()))
            try:
                data = self.commands.recv(65536)
            except OSError:
                break
            try:
                command = json.loads(data.decode('utf-8', 'replace'))
            except ValueError:
                continue
            if str(command.get('type')) == LOCK_COMMAND:
                return time.monotonic() - t0
        return None


def junk_requests(host, rng):
    """One junk request (bytes to send) of a random kind, with its name."""
    kind = rng.randrange(8)
    if kind == 0:
        return 'random bytes', os.urandom(rng.randrange(1, 4096))
    if kind == 1:
        return 'headers over 8 KB', (b'GET / HTTP/1.1\r\nHost: %s\r\nX-Junk: ' % host
                                     + b'a' * 9000 + b'\r\n\r\n')
    if kind == 2:
        return 'body over 4 KB', (b'POST /take HTTP/1.1\r\nHost: %s\r\nOrigin: http://%s\r\n'
                                  b'Content-Length: 65536\r\n\r\n' % (host, host) + b'1' * 65536)
    if kind == 3:
        return 'no token', b'GET / HTTP/1.1\r\nHost: %s\r\n\r\n' % host
    if kind == 4:
        return 'false token', (b'GET /live HTTP/1.1\r\nHost: %s\r\nCookie: korvella_phone=%s\r\n'
                               b'\r\n' % (host, os.urandom(24).hex().encode()))
    if kind == 5:
        return 'upgrade without token', (
            b'GET /live HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
            b'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n'
            % host)
    if kind == 6:
        return 'pipelined', b''.join(b'GET /phone.css HTTP/1.1\r\nHost: %s\r\n\r\n' % host
                                     for _ in range(50))
    return 'cut off', b'GET /pair?code=' + b'x' * rng.randrange(100) + b' HTTP/1.1\r\nHo'


class Flood:
    def __init__(self, seconds, sources):
        self.seconds = seconds
        self.sources = sources
        self.sent = 0
        self.answered = 0
        self.refused = 0  # closed or reset before any answer
        self.half_open = []
        self.lock = threading.Lock()

    def sender(self, index, end):
        rng = random.Random(index)
        host = pb.desk().encode()
        n = 0
        while time.monotonic() < end:
            source = self.sources[(index * 37 + n) % len(self.sources)]
            n += 1
            _, data = junk_requests(host, rng)
            try:
                s = socket.create_connection((pb.desk(), pb.PORT), timeout=2,
                                             source_address=(source, 0))
            except OSError:
                with self.lock:
                    self.refused += 1
                continue
            try:
                s.settimeout(0.5)
                s.sendall(data)
                if rng.random() < 0.5:
                    s.shutdown(socket.SHUT_WR)
                got = s.recv(4096)
                with self.lock:
                    self.sent += 1
                    if got:
                        self.answered += 1
                    else:
                        self.refused += 1
            except OSError:
                with self.lock:
                    self.sent += 1
                    self.refused += 1
            finally:
                s.close()

    def open_half(self):
        # 4 from each address: within the limit per address, together
        # near the limit of all connections.
        for i in range(HALF_OPEN):
            source = self.sources[i % len(self.sources)]
            try:
                s = socket.socket()
                s.setblocking(False)
                s.bind((source, 0))
                s.connect_ex((pb.desk(), pb.PORT))
                self.half_open.append(s)
            except OSError:
                pass

    def run(self):
        end = time.monotonic() + self.seconds
        opener = threading.Thread(target=self.open_half)
        opener.start()
        senders = [threading.Thread(target=self.sender, args=(i, end))
                   for i in range(JUNK_SENDERS)]
        for t in senders:
            t.start()
        opener.join()
        # A few bytes of a request on every second one, never its end.
        for s in self.half_open[::2]:
            try:
                s.send(b'GET / HTTP/1.1\r\nHost: ')
            except OSError:
                pass
        for t in senders:
            t.join()

    def close(self):
        for s in self.half_open:
            s.close()
        self.half_open = []


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    file_limit = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    pb.allow_files(HALF_OPEN + 500)
    # The desk keeps its view of the rooms and tells a room that reports
    # otherwise.
    manager = pb.Manager(build, conf={'enableSyncRoomState': '1', 'autoSyncRoomState': '1'},
                         file_limit=file_limit)
    probe = None
    samples = []
    sampling = threading.Event()
    try:
        code = manager.pair_codes(1)[0]
        pb.bt.enter_namespace(os.environ['KORVELLA_NETNS_STB'])
        sources = pb.stb_addresses()
        if len(sources) < 250:
            sys.exit('needs 250 STB addresses: scripts/sandbox -n 250 ...')
        probe = RoomLinkProbe(build, sources[-2])
        if not pb.bt.wait_for(lambda: pb.served(pb.base_url() + '/phone.js'), 30):
            sys.exit('the phone service does not answer')
        # A paired phone, live through it all.
        phone = pb.LightClients([pb.redeem(code)], sources[-1:])
        probe.report(locked=True)
        if not pb.bt.wait_for(lambda: probe.ask() is not None, 20, 0.5):
            sys.exit('the room link does not answer')
        time.sleep(3)

        def sample():
            while not sampling.is_set():
                samples.append((time.monotonic(), manager.memory_kb(), manager.open_files()))
                time.sleep(0.05)
        idle_rss = []
        idle_answers = []
        for _ in range(5):
            idle_rss.append(manager.memory_kb())
            idle_answers.append(probe.ask())
        idle = max(idle_rss)
        idle_files = manager.open_files()
        hwm_before = manager.memory_kb('VmHWM')

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        flood = Flood(seconds, sources[:-2])
        flood_answers = []
        asking = threading.Event()

        def ask_during():
            while not asking.is_set():
                flood_answers.append(probe.ask())
        asker = threading.Thread(target=ask_during, daemon=True)
        start = time.monotonic()
        cpu_start = manager.cpu_seconds()
        phone_bytes = phone.bytes
        asker.start()
        flood.run()
        flood_end = time.monotonic()
        cpu_share = (manager.cpu_seconds() - cpu_start) / (flood_end - start)
        time.sleep(2)  # what the flood left behind
        asking.set()
        asker.join()
        sampling.set()
        sampler.join()
        flood.close()
        peak_sampled = max(kb for _, kb, _ in samples)
        most_files = max(n for _, _, n in samples)
        hwm = manager.memory_kb('VmHWM')
        peak = max(peak_sampled, hwm if hwm > hwm_before else 0)
        time.sleep(max(0, flood_end + 11 - time.monotonic()))  # the phones hear every 10 s
        phone_alive = phone.bytes > phone_bytes
        phone.close()

        ok_answers = [a for a in flood_answers if a is not None]
        missing = len(flood_answers) - len(ok_answers)
        print('flood of %.0f s on the phone port: %d junk requests (%d/s) from %d senders, %d '
              'answered, %d closed unanswered; %d connections held half-open'
              % (flood_end - start, flood.sent, flood.sent / (flood_end - start), JUNK_SENDERS,
                 flood.answered, flood.refused, HALF_OPEN))
        print('the manager held at most %d open files (sockets included; its limit %s) during '
              'the flood, %d at idle; its CPU during the flood: %.0f %% of a core'
              % (most_files, manager.file_limit(), idle_files, cpu_share * 100))
        print('manager resident memory: idle %.1f MB, peak under the flood %.1f MB '
              '(+%.1f MB), goal at most idle + 50 MB: %s'
              % (idle / 1024, peak / 1024, (peak - idle) / 1024,
                 'met' if peak - idle <= 50 * 1024 else 'NOT met'))
        good = [a for a in idle_answers if a is not None]
        print('room link (report -> lock command) at idle: median %.1f ms, max %.1f ms'
              % (statistics.median(good) * 1000, max(good) * 1000))
        worst = max(ok_answers) if ok_answers else float('inf')
        print('room link during the flood: %d asked, %d answered, median %.1f ms, max %.1f ms, '
              'goal every answer within 1 s: %s'
              % (len(flood_answers), len(ok_answers),
                 statistics.median(ok_answers) * 1000 if ok_answers else float('nan'),
                 worst * 1000, 'met' if not missing and worst <= 1 else 'NOT met'))
        print('a paired phone heard from the manager during and after the flood: %s' % ('yes' if phone_alive else 'no'))
        met = peak - idle <= 50 * 1024 and not missing and worst <= 1
        return 0 if met else 1
    finally:
        sampling.set()
        if probe:
            probe.sim.stop()
        manager.stop()


if __name__ == '__main__':
    sys.exit(main())
