#!/usr/bin/env python3
"""The guests' cards and a guest's page in the demo venue, as files (run by
scripts/demo-venue.sh in the background, on the sandbox's STB host, in the
demo's working directory):

    demo-guest.py PAIR_URL CARDS_PDF GUEST_PNG [LANGUAGE]

Waits for the manager's guest listener and the rooms' names, makes a card
for every bound room (korvella-guests, room 1003 first) into CARDS_PDF,
reads room 1003's link back from the sheet (pdftoppm, zbarimg), opens its
guest page in a headless Chromium at 360 x 780, calls twice, has the demo's
floor phone (paired through PAIR_URL) take the first call and saves the page
as GUEST_PNG. Gives up quietly after a minute and a half; everything it
starts ends with it.
"""
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', 'tests', 'support'))
from webdriver import Driver, NoRedirect, served, wait_for  # noqa: E402

DRIVER_PORT = 9517
ROOM = 1003
# A card's place on the sheet at 150 dpi: 95 x 92 mm from (10 mm, 10.5 mm).
DPI = 150
MM = DPI / 25.4


def accounts():
    """The rooms bound in the venue layout, ROOM first."""
    try:
        with open(os.path.join('config', 'roomData.conf')) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return []

    def entries(node):
        if isinstance(node, dict):
            if isinstance(node.get('roomData'), list):
                return node['roomData']
            for v in node.values():
                found = entries(v)
                if found:
                    return found
        return []
    ids = [int(e['roomId']) for e in entries(data) if isinstance(e, dict) and 'roomId' in e]
    return ([ROOM] if ROOM in ids else []) + [i for i in ids if i != ROOM]


def first_card_link(pdf, tmp):
    """The link of the sheet's first card (top left of page one)."""
    prefix = os.path.join(tmp, 'card')
    subprocess.run(['pdftoppm', '-png', '-r', str(DPI), '-f', '1', '-l', '1', '-singlefile',
                    '-x', str(int(10 * MM)), '-y', str(int(10.5 * MM)),
                    '-W', str(int(95 * MM)), '-H', str(int(92 * MM)), pdf, prefix], check=True)
    out = subprocess.run(['zbarimg', '-q', '--raw', prefix + '.png'], capture_output=True,
                         text=True).stdout.split()
    return out[0] if out else ''


def main():
    def stopped(*_):
        print('run.sh: the demo ended before the guest page\'s picture was taken', file=sys.stderr)
        sys.exit(143)
    signal.signal(signal.SIGTERM, stopped)
    if len(sys.argv) < 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    pair_url, pdf, png = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    language = sys.argv[4] if len(sys.argv) > 4 else 'zh-CN'
    build = os.environ.get('KORVELLA_BUILD_DIR', os.path.join(here, '..', 'build'))
    tool = os.path.join(build, 'tools', 'guests', 'korvella-guests')
    for need in ('chromium', 'chromedriver', 'pdftoppm', 'zbarimg'):
        if not shutil.which(need):
            print('run.sh: no %s (scripts/install-deps.sh): no guest page picture' % need,
                  file=sys.stderr)
            return 1

    tmp = tempfile.mkdtemp(prefix='korvella-guest')
    driver_proc = subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(DRIVER_PORT)
    try:
        # The browser starts while the manager does.
        if wait_for(lambda: served('http://127.0.0.1:%d/status' % DRIVER_PORT), 20):
            driver.start(language, profile=os.path.join(tmp, 'profile'))
        return picture(driver, tool, pair_url, pdf, png, tmp)
    except Exception as e:  # the demo goes on without the picture
        print('run.sh: no guest page picture: %s' % e, file=sys.stderr)
        return 1
    finally:
        driver.quit()
        driver_proc.terminate()
        try:
            driver_proc.wait(5)
        except subprocess.TimeoutExpired:
            driver_proc.kill()
        shutil.rmtree(tmp, ignore_errors=True)


def picture(driver, tool, pair_url, pdf, png, tmp):
    def store():
        try:
            with open(os.path.join('config', 'guests.json')) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}
    rooms = accounts()
    if not rooms or not wait_for(lambda: store().get('baseUrl')
                                 and str(ROOM) in store().get('names', {}), 60, 0.5):
        print('run.sh: the guest listener did not start: no guest cards', file=sys.stderr)
        return 1
    base = store()['baseUrl']
    os.makedirs(os.path.dirname(pdf), exist_ok=True)
    # The tool draws the PDF without a display (this namespace cannot reach
    # the manager's private one anyway).
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    made = subprocess.run([tool, 'cards', '--out', pdf] + [str(a) for a in rooms],
                          capture_output=True, text=True, env=env)
    if made.returncode != 0:
        print('run.sh: no guest cards: %s' % made.stderr.strip(), file=sys.stderr)
        return 1
    print('run.sh: guest cards for %d rooms written to %s' % (len(rooms), pdf), flush=True)
    url = first_card_link(pdf, tmp)
    if not url.startswith(base + '/r/') or not driver.session:
        print('run.sh: the card did not read back: no guest page picture', file=sys.stderr)
        return 1
    # The demo's floor phone, paired for the take.
    phone_base = pair_url.split('/pair?')[0]
    try:
        urllib.request.build_opener(NoRedirect).open(pair_url, timeout=5)
        cookie = ''
    except urllib.error.HTTPError as e:
        cookie = e.headers.get('Set-Cookie', '').split(';')[0]
    driver.go(url)
    if not wait_for(lambda: driver.js('return document.getElementById("conn").className;')
                    == 'conn' and not driver.js(
                        'return document.getElementById("ask").hidden;'), 30, 0.2):
        print('run.sh: the guest page did not go live: no guest page picture', file=sys.stderr)
        return 1
    # The other phone's picture first: these calls reach its page too.
    phone_png = os.environ.get('KORVELLA_PHONE_SCREENSHOT', '')
    if phone_png:
        wait_for(lambda: os.path.exists(phone_png), 12, 0.2)
    ids = 'return Array.from(document.querySelectorAll("#calls .call")).map(c => c.dataset.id);'
    driver.click('.req')
    wait_for(lambda: len(driver.js(ids)) >= 1, 5)
    driver.click('.req:nth-child(2)')
    wait_for(lambda: len(driver.js(ids)) >= 2, 5)
    taken_id = (driver.js(ids) or [''])[-1]
    u = urllib.parse.urlsplit(phone_base)

    def take():
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=5)
        conn.request('POST', '/take', taken_id, {'Cookie': cookie, 'Origin': phone_base})
        conn.getresponse().read()
        conn.close()
        return driver.js('return !!document.querySelector("#calls .call.taken");')
    wait_for(take, 10, 0.5)
    time.sleep(1.5)  # the waiting time counts up
    driver.screenshot(png, 780)
    print('run.sh: a guest\'s page (room %d, a call taken) written to %s' % (ROOM, png),
          flush=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
