#!/usr/bin/env python3
"""The manager's CPU with 50 phones connected (1 headless Chromium and 49
light WebSocket clients, all paired) against none, side by side in one run:
256 simulated rooms reporting every 2 s, guests calling 2 times a second
(each call withdrawn 10 s later, so about 20 wait at any time), the window
offscreen on its log-in page (the board not drawn: the phones' share is the
larger for it). Windows without and with the phones take turns (three of
each, and one more without at the end); each with phones is set against
the mean of its neighbours, so a drift of the machine's load cancels out.
About two and a half minutes.

    scripts/sandbox -n 250 python3 bench/phones/cpu.py build [SECONDS_PER_WINDOW]

Goal: the manager's CPU with 50 phones at most 10 % over that with none.
"""
import json
import os
import sys
import threading
import time

import phonebench as pb

ROOMS = 256
CALLS_PER_SECOND = 2
CALL_LIFETIME = 10  # seconds until the room withdraws it
ROUNDS = 3  # windows without and with phones, in turn


def main():
    build = os.path.abspath(sys.argv[1])
    window = float(sys.argv[2]) if len(sys.argv) > 2 else 15
    manager = pb.Manager(build)
    sims = []
    driver = pb.bt.Driver(pb.DRIVER_PORT)
    chromedriver = None
    feeder_stop = threading.Event()
    try:
        codes = manager.pair_codes(50)
        pb.bt.enter_namespace(os.environ['KORVELLA_NETNS_STB'])
        addrs = pb.stb_addresses()
        if len(addrs) < 250:
            sys.exit('needs 250 STB addresses: scripts/sandbox -n 250 ...')
        # 250 rooms, one per address, and 6 more beside the first six.
        sims.append(pb.Simulator(build, ['--rooms', '250']))
        sims.append(pb.Simulator(build, ['--addresses', ','.join(addrs[:ROOMS - 250]),
                                         '--first-account', str(1001 + 250)]))
        if not pb.bt.wait_for(lambda: pb.served(pb.base_url() + '/phone.js'), 30):
            sys.exit('the phone service does not answer')
        tokens = [pb.redeem(c) for c in codes[1:]]

        # Every room is on the board before the windows begin.
        probe = pb.LightClients(tokens[:1], addrs)
        probe.running = False
        probe.thread.join()
        sock = probe.sockets[0]
        sock.setblocking(True)

        def rooms_online():
            msg = json.loads(pb.read_message(sock, 15))
            if msg.get('type') != 'state':
                return False
            counts = msg.get('counts', {})
            return counts.get('open', 0) + counts.get('locked', 0) >= ROOMS
        if not pb.bt.wait_for(rooms_online, 40, 0):
            sys.exit('not all %d rooms came online' % ROOMS)
        probe.close()

        def feed():
            # Calls from the first 250 rooms in turn; each withdrawn later.
            n = 0
            made = []
            start = time.monotonic()
            while not feeder_stop.is_set():
                account = 1001 + n % 250
                sims[0].control('service %d 加冰块 %d' % (account, n))
                made.append((time.monotonic(), account))
                while made and time.monotonic() - made[0][0] >= CALL_LIFETIME:
                    sims[0].control('cancel %d' % made.pop(0)[1])
                n += 1
                feeder_stop.wait(max(0, start + n / CALLS_PER_SECOND - time.monotonic()))
        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        time.sleep(CALL_LIFETIME + 2)  # the calls waiting reach their steady count

        def measure(label):
            (u0, s0), t0 = manager.cpu_split(), time.monotonic()
            time.sleep(window)
            (u1, s1), t1 = manager.cpu_split(), time.monotonic()
            share = (u1 - u0 + s1 - s0) / (t1 - t0)
            print('  %-40s %5.2f %% of a core (user %.2f, system %.2f)'
                  % (label, share * 100, (u1 - u0) / (t1 - t0) * 100,
                     (s1 - s0) / (t1 - t0) * 100), flush=True)
            return share

        print('manager CPU, %d rooms, %d calls/s, %.0f s per window:'
              % (ROOMS, CALLS_PER_SECOND, window), flush=True)
        chromedriver = pb.subprocess.Popen(['chromedriver', '--port=%d' % pb.DRIVER_PORT],
                                           stdout=pb.subprocess.DEVNULL,
                                           stderr=pb.subprocess.DEVNULL)
        pb.bt.wait_for(lambda: pb.served('http://127.0.0.1:%d/status' % pb.DRIVER_PORT), 20)
        driver.start('zh-CN')
        driver.go(pb.base_url() + '/pair?code=' + codes[0])
        driver.go('about:blank')
        without, with_phones = [], []
        live_calls, received = 0, 0
        for _ in range(ROUNDS):
            without.append(measure('0 phones'))
            light = pb.LightClients(tokens, addrs[1:])
            driver.go(pb.base_url() + '/')
            pb.bt.wait_for(lambda: driver.js(
                'return document.getElementById("conn").dataset.state;') == 'live', 20)
            time.sleep(2)
            live_calls = driver.js('return document.querySelectorAll(".call[data-id]").length;')
            with_phones.append(measure('50 phones (1 Chromium + %d light)' % len(light.sockets)))
            received += light.bytes
            driver.go('about:blank')
            light.close()
            time.sleep(2)
        without.append(measure('0 phones'))
        feeder_stop.set()

        base = (sum(without[:-1]) + sum(without[1:])) / (2 * ROUNDS)
        loaded = sum(with_phones) / ROUNDS
        ratio = loaded / base if base > 0 else float('inf')
        print('calls on the Chromium page: %d; the light clients read %.1f MB'
              % (live_calls, received / 1e6))
        print('mean: 0 phones %.2f %%, 50 phones %.2f %% of a core' % (base * 100, loaded * 100))
        print('ratio 50 phones / 0 phones: %.3f (%+.1f %%, %+.2f %% of a core), goal at most '
              '+10 %%: %s' % (ratio, (ratio - 1) * 100, (loaded - base) * 100,
                             'met' if ratio <= 1.10 else 'NOT met'))
        print('windows without phones range over %.2f..%.2f %% (the machine\'s own drift)'
              % (min(without) * 100, max(without) * 100))
        return 0 if ratio <= 1.10 else 1
    finally:
        feeder_stop.set()
        driver.quit()
        if chromedriver:
            chromedriver.terminate()
            chromedriver.wait()
        for s in sims:
            s.stop()
        manager.stop()


if __name__ == '__main__':
    sys.exit(main())
