#!/usr/bin/env python3
"""The guests' phones under load. A benchmark, run by hand inside the
sandbox (not a test):

    scripts/sandbox -n 64 python3 bench/guests/guestbench.py build [CALLS] [FAKE_REQUESTS]

1. A guest's tap to the desk's list and to a floor phone's page, with 50
   floor phones (a headless Chromium phone page and 49 light WebSocket
   clients) and 200 guest pages (light clients on the rooms' own channels)
   open: CALLS calls (default 96: 16 rooms x 6, the most a room may make in
   ten minutes), each a POST from a guest's card, withdrawn a second later.
   To the desk's list: the POST's answer (the manager answers once the
   call is on the desk's list). To the phone's page: the row's appearance
   in the Chromium page (a MutationObserver's clock). Goal: p99 <= 300 ms.
2. FAKE_REQUESTS (default 2,000) requests with made-up tokens from 8
   connections while a room's report is answered over the room link and a
   real card's link is fetched: the answer times (goal <= 1 s) and the
   manager's file opens and reads during them, counted by strace -c
   (goal: none per request).

Prints the figures.
"""
import base64
import http.client
import json
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'phones'))
import phonebench as pb  # noqa: E402
from flood import RoomLinkProbe  # noqa: E402

GUEST_PORT = 8687
ROOMS = 16


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def guest_live(path, source):
    """A guest page's live channel (WebSocket) from source."""
    host = pb.desk()
    s = socket.create_connection((host, GUEST_PORT), timeout=5, source_address=(source, 0))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(('GET %s/live HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n'
               'Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
               % (path, host, GUEST_PORT, key)).encode())
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = s.recv(1)
        if not chunk:
            raise RuntimeError('guest channel refused')
        head += chunk
    if b' 101 ' not in head.split(b'\r\n')[0]:
        raise RuntimeError(head[:100])
    return s


class GuestClients(pb.LightClients):
    def __init__(self, paths, sources):
        self.sockets = [guest_live(p, sources[i % len(sources)]) for i, p in enumerate(paths)]
        for s in self.sockets:
            s.setblocking(False)
        self.bytes = 0
        self.running = True
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()


def post(path, body):
    origin = 'http://%s:%d' % (pb.desk(), GUEST_PORT)
    conn = http.client.HTTPConnection(pb.desk(), GUEST_PORT, timeout=5)
    conn.request('POST', path, json.dumps(body), {'Origin': origin})
    r = conn.getresponse()
    data = r.read()
    conn.close()
    return r.status, data


def get_time(path):
    t0 = time.monotonic()
    conn = http.client.HTTPConnection(pb.desk(), GUEST_PORT, timeout=5)
    conn.request('GET', path)
    status = conn.getresponse().status
    conn.close()
    return status, time.monotonic() - t0


def card_links(build, work):
    pdf = os.path.join(work, 'bench-cards.pdf')
    subprocess.run([os.path.join(build, 'tools', 'guests', 'korvella-guests'), 'cards', '--out',
                    pdf] + [str(1001 + i) for i in range(ROOMS)], cwd=work, check=True,
                   capture_output=True)
    subprocess.run(['pdftoppm', '-r', '150', '-png', pdf, os.path.join(work, 'sheet')],
                   check=True)
    links = []
    for f in sorted(os.listdir(work)):
        if f.startswith('sheet') and f.endswith('.png'):
            links += subprocess.run(['zbarimg', '-q', '--raw', os.path.join(work, f)],
                                    capture_output=True, text=True).stdout.split()
    return [re.sub(r'^http://[^/]+', '', u) for u in links]


def fake_flood(count, results, seconds=6.0):
    """count requests with made-up tokens over 8 keep-alive connections,
    spread over about seconds (so the room link is asked meanwhile)."""
    per = count // 8
    pause = seconds / per
    errors = []

    def worker():
        rng = random.Random()
        conn = None
        for _ in range(per):
            time.sleep(pause)
            token = ''.join(rng.choice('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'
                                       '0123456789-_') for _ in range(43))
            for _attempt in range(3):
                try:
                    if conn is None:
                        conn = http.client.HTTPConnection(pb.desk(), GUEST_PORT, timeout=5)
                    conn.request('GET', '/r/' + token)
                    r = conn.getresponse()
                    r.read()
                    results.append(r.status)
                    break
                except (OSError, http.client.HTTPException) as e:
                    errors.append(str(e))
                    conn = None
    threads = [threading.Thread(target=worker) for _ in range(8)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - t0, errors


def main():
    build = os.path.abspath(sys.argv[1])
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 96
    fakes = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    if not shutil.which('zbarimg') or not shutil.which('pdftoppm'):
        sys.exit('needs zbarimg and pdftoppm (scripts/install-deps.sh)')
    pb.allow_files(4096)
    # The desk answers a room's report that contradicts it (the probe).
    manager = pb.Manager(build, conf={'guestPort': str(GUEST_PORT), 'enableSyncRoomState': '1',
                                      'autoSyncRoomState': '1'})
    driver = pb.bt.Driver(pb.DRIVER_PORT)
    procs = []
    phones = guests = None
    try:
        codes = manager.pair_codes(50)
        pb.bt.enter_namespace(os.environ['KORVELLA_NETNS_STB'])
        sources = pb.stb_addresses()
        if len(sources) < 60:
            sys.exit('needs 64 STB addresses: scripts/sandbox -n 64 ...')
        probe = RoomLinkProbe(build, sources[-2])
        procs.append(probe.sim.proc)
        store = os.path.join(manager.work, 'config', 'guests.json')

        def names():
            try:
                with open(store) as f:
                    return json.load(f).get('names', {})
            except (OSError, ValueError):
                return {}
        if not pb.bt.wait_for(lambda: len(names()) >= ROOMS, 30):
            sys.exit('the guest listener did not start')
        links = card_links(build, manager.work)
        if len(links) != ROOMS:
            sys.exit('read %d of %d cards back' % (len(links), ROOMS))

        phones = pb.LightClients([pb.redeem(c) for c in codes[1:]], sources[:-2])
        guests = GuestClients([links[i % ROOMS] for i in range(200)], sources[:-2])
        procs.append(subprocess.Popen(['chromedriver', '--port=%d' % pb.DRIVER_PORT],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        pb.bt.wait_for(lambda: pb.served('http://127.0.0.1:%d/status' % pb.DRIVER_PORT), 20)
        driver.start('zh-CN')
        driver.go(pb.base_url() + '/pair?code=' + codes[0])
        pb.bt.wait_for(lambda: driver.js('return document.getElementById("conn").dataset.state;')
                       == 'live', 20)
        driver.js('window.seenAt = {}; new MutationObserver(() => {'
                  'for (const r of document.querySelectorAll(".call[data-id]"))'
                  '  if (!(r.dataset.id in seenAt)) seenAt[r.dataset.id] = Date.now(); })'
                  '.observe(document.getElementById("calls"), {childList: true});')
        time.sleep(2)
        print('open: %d floor phones (1 Chromium + %d light), %d guest pages'
              % (len(phones.sockets) + 1, len(phones.sockets), len(guests.sockets)))

        to_desk, sent, refused = [], {}, 0
        for i in range(calls):
            link = links[i % ROOMS]
            t0 = time.time() * 1000
            status, data = post(link + '/call', {'text': 'bench %d' % i})
            if status != 200:
                refused += 1
                continue
            to_desk.append(time.time() * 1000 - t0)
            call_id = json.loads(data)['id']
            sent[call_id] = (t0, link)
            time.sleep(0.3)
            # Withdrawn a second later: a room never holds 3 open calls.
            for cid, (t, lk) in list(sent.items()):
                if t < time.time() * 1000 - 1000 and lk is not None:
                    post(lk + '/cancel', {'id': cid})
                    sent[cid] = (t, None)
        pb.bt.wait_for(lambda: len(driver.js('return seenAt;')) >= len(sent), 10)
        seen = driver.js('return seenAt;')
        to_phone = [seen[cid] - t for cid, (t, _) in sent.items() if cid in seen]
        print('guest tap -> desk list (POST answered): %d calls, median %.0f ms, p99 %.0f ms, '
              'max %.0f ms' % (len(to_desk), statistics.median(to_desk),
                               percentile(to_desk, 0.99), max(to_desk)))
        print('guest tap -> floor phone page (Chromium DOM): %d calls, median %.0f ms, p99 %.0f '
              'ms, max %.0f ms' % (len(to_phone), statistics.median(to_phone),
                                    percentile(to_phone, 0.99), max(to_phone)))
        if refused:
            print('refused calls: %d' % refused)

        # ---- made-up tokens
        probe.report(locked=True)
        pb.bt.wait_for(lambda: probe.ask() is not None, 20, 0.5)
        for phase in ('timed', 'idle under strace', 'strace'):
            results = []
            answers, pages = [], []
            tracer = None
            if phase != 'timed':
                trace = os.path.join(manager.work, 'strace.txt')
                tracer = subprocess.Popen(['strace', '-f', '-c', '-o', trace, '-e',
                                           'trace=open,openat,read,pread64,readv,stat,'
                                           'newfstatat,statx', '-p', str(manager.pid)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1.5)
            done = threading.Event()

            def probing():
                while not done.is_set():
                    answers.append(probe.ask())
                    pages.append(get_time(links[0]))
            prober = threading.Thread(target=probing)
            prober.start()
            if phase == 'idle under strace':
                t0 = time.monotonic()
                time.sleep(6.0)
                seconds, errors = time.monotonic() - t0, []
            else:
                seconds, errors = fake_flood(fakes, results)
            done.set()
            prober.join()
            if tracer:
                tracer.send_signal(2)
                tracer.wait(10)
            ok = [a for a in answers if a is not None]
            print('%s: %d made-up tokens in %.1f s: %s; %d connection errors'
                  % (phase, len(results), seconds,
                     ', '.join('%d x %d' % (results.count(c), c) for c in sorted(set(results))),
                     len(errors)))
            print('  room link answers during them: %d of %d, max %.0f ms; a card\'s page: '
                  'max %.0f ms (%s)'
                  % (len(ok), len(answers), max(ok) * 1000 if ok else -1,
                     max(t for _, t in pages) * 1000 if pages else -1,
                     ','.join(sorted(set(str(s) for s, _ in pages)))))
            if tracer:
                with open(trace) as f:
                    print('  the manager\'s file calls during them (strace -c -f):')
                    for line in f:
                        if re.match(r'\s*[\d.]+\s+[\d.]+\s+\d+\s+\d+', line) or 'syscall' in line:
                            print('   ', line.rstrip())
    finally:
        driver.quit()
        if phones:
            phones.close()
        if guests:
            guests.close()
        pb.bt.stop_all(procs)
        manager.stop()


if __name__ == '__main__':
    main()
