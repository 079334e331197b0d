#!/usr/bin/env python3
"""Time from a room's service datagram to the call's row in a real phone
page (headless Chromium), with light WebSocket clients connected beside it.
A benchmark, run by hand inside the sandbox:

    scripts/sandbox -n 64 python3 bench/phones/latency.py build [CALLS] [LIGHT_CLIENTS]

Prints the median and the 99th percentile in milliseconds.
"""
import base64
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'tests', 'support'))
import webdriver as bt  # noqa: E402  (the tests' WebDriver client)

DRIVER_PORT = 9515


def light_client(host, port, token, source):
    """A WebSocket client that only listens (reads nothing back)."""
    s = socket.create_connection((host, port), timeout=5, source_address=(source, 0))
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall(('GET /live HTTP/1.1\r\nHost: %s:%d\r\nOrigin: http://%s:%d\r\n'
               'Cookie: korvella_phone=%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
               'Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n'
               % (host, port, host, port, token, key)).encode())
    head = s.recv(4096)
    if b' 101 ' not in head.split(b'\r\n')[0]:
        raise RuntimeError(head[:100])
    s.setblocking(False)
    return s


def main():
    build = os.path.abspath(sys.argv[1])
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    light = int(sys.argv[3]) if len(sys.argv) > 3 else 49
    desk = os.environ['KORVELLA_DESK_ADDR']
    work = tempfile.mkdtemp(prefix='phonebench')
    os.makedirs(os.path.join(work, 'config'))
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', QT_QUICK_BACKEND='software',
               KORVELLA_NO_SPEECH='1')
    procs = []
    driver = bt.Driver(DRIVER_PORT)
    tool = os.path.join(build, 'tools', 'phones', 'korvella-phones')
    try:
        procs.append(subprocess.Popen([os.path.join(build, 'korvella')], cwd=work, env=env,
                                      stderr=subprocess.DEVNULL))
        codes = [subprocess.run([tool, 'pair', '--name', 'p%d' % i], cwd=work, check=True,
                                capture_output=True, text=True).stdout.split()[-1]
                 for i in range(light + 1)]
        bt.enter_namespace(os.environ['KORVELLA_NETNS_STB'])
        sim = subprocess.Popen([os.path.join(build, 'tools', 'stbsim', 'korvella-stbsim'),
                                '--rooms', '16', '--report-ms', '2000'],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        procs.append(sim)
        procs.append(subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        base = 'http://%s:8686' % desk
        bt.wait_for(lambda: bt.served(base + '/phone.js'), 20)
        tokens = []
        for code in codes[1:]:
            req = urllib.request.Request(base + '/pair?code=' + code)
            opener = urllib.request.build_opener(bt.NoRedirect)
            try:
                opener.open(req, timeout=5)
            except urllib.error.HTTPError as e:
                cookie = e.headers.get('Set-Cookie', '')
                tokens.append(cookie.split(';')[0].split('=', 1)[1])
        # Each from an address of its own (a venue's phones are so).
        sources = os.environ['KORVELLA_STB_ADDRS'].split()[1:]
        sockets = [light_client(desk, 8686, t, sources[i % len(sources)])
                   for i, t in enumerate(tokens)]
        driver.start('zh-CN')
        driver.go(base + '/pair?code=' + codes[0])
        bt.wait_for(lambda: driver.js('return document.getElementById("conn").dataset.state;')
                    == 'live', 20)
        driver.js('window.seenAt = {}; new MutationObserver(() => {'
                  'for (const r of document.querySelectorAll(".call[data-id]"))'
                  '  if (!(r.dataset.id in seenAt)) seenAt[r.dataset.id] = Date.now(); })'
                  '.observe(document.getElementById("calls"), {childList: true});')
        sent = []
        for i in range(calls):
            drain(sockets)
            sent.append(time.time() * 1000)
            sim.stdin.write('service %d bench %d\n' % (1001 + i % 16, i))
            sim.stdin.flush()
            time.sleep(0.25)
        bt.wait_for(lambda: len(driver.js('return seenAt;')) >= calls, 20)
        seen = driver.js('return seenAt;')
        ids = sorted(seen, key=int)
        latencies = [seen[k] - s for k, s in zip(ids, sent)]
        latencies.sort()
        p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
        print('phones: %d live (1 Chromium + %d light), %d calls' % (len(sockets) + 1,
                                                                      len(sockets), len(seen)))
        print('datagram to DOM: median %.0f ms, 99th percentile %.0f ms, max %.0f ms'
              % (statistics.median(latencies), p99, latencies[-1]))
    finally:
        driver.quit()
        bt.stop_all(procs)


def drain(sockets):
    for s in sockets:
        try:
            while s.recv(65536):
                pass
        except (BlockingIOError, OSError):
            pass


if __name__ == '__main__':
    main()
