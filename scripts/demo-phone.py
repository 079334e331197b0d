#!/usr/bin/env python3
"""A paired phone's page in the demo venue, as a picture (run by
scripts/demo-venue.sh in the background, on the sandbox's STB host):

    demo-phone.py URL PNG [SIMULATOR_INPUT]

URL is the demo phone's pairing link, PNG where the picture goes. Waits for
the manager's phone service, has two guests call (through the simulated
rooms' control input, when given), opens the page in a headless Chromium at
360 x 780, takes one call as the phone and saves the page with the demo's
live calls. Gives up quietly after a minute; everything it starts ends
with it.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'support'))
from webdriver import Driver, served, wait_for  # noqa: E402  (the tests' WebDriver client)

DRIVER_PORT = 9515


def main():
    # Stopped with the demo: the browser and its driver end with this.
    def stopped(*_):
        print('run.sh: the demo ended before the phone\'s picture was taken', file=sys.stderr)
        sys.exit(143)
    signal.signal(signal.SIGTERM, stopped)
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    url, png = sys.argv[1], os.path.abspath(sys.argv[2])
    control = sys.argv[3] if len(sys.argv) > 3 else ''
    base = url.split('/pair?')[0]
    if not shutil.which('chromium') or not shutil.which('chromedriver'):
        print('run.sh: no chromium/chromedriver (scripts/install-deps.sh): no phone screenshot',
              file=sys.stderr)
        return 1
    profile = tempfile.mkdtemp(prefix='korvella-phone')
    driver_proc = subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(DRIVER_PORT)
    try:
        if not wait_for(lambda: served('http://127.0.0.1:%d/status' % DRIVER_PORT), 20):
            print('run.sh: chromedriver did not start: no phone screenshot', file=sys.stderr)
            return 1
        # The browser starts while the manager does.
        driver.start('zh-CN', profile=profile)
        if not wait_for(lambda: served(base + '/phone.js'), 60, 0.2):
            print('run.sh: the phone service did not answer: no phone screenshot',
                  file=sys.stderr)
            return 1
        driver.go(url)
        calls = 'return document.querySelectorAll(".call[data-id]").length;'
        if not wait_for(lambda: driver.js(
                'return document.getElementById("conn").dataset.state;') == 'live', 20):
            print('run.sh: the phone page did not go live: no phone screenshot', file=sys.stderr)
            return 1
        # Two guests call (rooms that are open in the demo venue); a call
        # from a room the desk has not heard report yet is not taken, so
        # they call again until both show.
        for _ in range(4):
            if control:
                with open(control, 'w') as f:
                    f.write('service 1003 加冰块\nservice 1016 送果盘\n')
            if wait_for(lambda: driver.js(calls) >= 2, 3, 0.2):
                break
        if driver.js(calls) >= 1:
            # The phone takes the oldest call: the picture shows both states.
            # (A call that comes meanwhile builds the list again: the button
            # is looked up again.)
            for _ in range(5):
                try:
                    driver.click('.call .take')
                    break
                except RuntimeError as e:
                    if 'stale element' not in str(e):
                        raise
            wait_for(lambda: driver.js('return !!document.querySelector(".call .done");'), 5)
        time.sleep(1.5)  # the waiting times count up
        driver.screenshot(png, 780)
        print('run.sh: a paired phone\'s page (%d live calls) written to %s'
              % (driver.js(calls), png), flush=True)
        return 0
    except Exception as e:  # the demo goes on without the picture
        print('run.sh: no phone screenshot: %s' % e, file=sys.stderr)
        return 1
    finally:
        driver.quit()
        driver_proc.terminate()
        try:
            driver_proc.wait(5)
        except subprocess.TimeoutExpired:
            driver_proc.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
