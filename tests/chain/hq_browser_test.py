#!/usr/bin/env python3
"""Headquarters' web overview in a real browser, inside the network sandbox:
the broker and PostgreSQL as the project's scripts start them, korvella-hq
serve with --listen on the desk's address, three venues played by
mosquitto_pub with their own credentials, and a headless Chromium (driven
through chromedriver) on the STB host. Without a session no data leaves;
the browser logs in, sees the venues with a fire alarm first and in red,
tonight's figures, and a change of state without reloading. With
HQ_SCREENSHOTS=DIR it also saves the page in Chinese and English at
1280 x 800 and 360 x 780.

Run inside scripts/sandbox: python3 hq_browser_test.py SOURCE_DIR BUILD_DIR
"""
import datetime
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from webdriver import Driver, check, enter_namespace, failures, stop_all, wait_for  # noqa: E402

DRIVER_PORT = 9516
HQ_PORT = 8780
PASSWORD = 'Zentrale-2026 开'


def log_in(driver, user, password):
    driver.js('document.getElementById("user").value = arguments[0];'
              'document.getElementById("password").value = arguments[1];'
              'document.getElementById("login").requestSubmit();', user, password)


def run(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def main():
    src = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    hq = os.path.join(build, 'korvella-hq')
    desk_ns = os.environ['KORVELLA_NETNS_DESK']
    stb_ns = os.environ['KORVELLA_NETNS_STB']
    desk = os.environ['KORVELLA_DESK_ADDR']
    shots = os.environ.get('HQ_SCREENSHOTS')
    work = tempfile.mkdtemp(prefix='hqbrowser')
    os.chmod(work, 0o755)  # the broker and the database run as users of their own
    broker, db = os.path.join(work, 'broker'), os.path.join(work, 'db')
    users = os.path.join(work, 'users.json')
    procs = []
    driver = Driver(DRIVER_PORT)
    try:
        run([os.path.join(src, 'scripts', 'chain-broker'), 'start', broker])
        db_url = run([os.path.join(src, 'scripts', 'chain-db'), 'start', db,
                      '--port', '5434']).strip()
        passwords = {}
        for v in ('north-1', 'east-2', 'west-3', 'south-5'):
            out = run([hq, 'venue', 'add', v, '--passwd', broker + '/passwd',
                       '--acl', broker + '/acl'])
            passwords[v] = [l for l in out.splitlines() if l.startswith('chainPassword=')][0][14:]
        run([os.path.join(src, 'scripts', 'chain-broker'), 'reload', broker])
        # The password goes in on standard input, never on the command line.
        run([hq, 'user', 'set', 'owner', '--users', users], input=PASSWORD + '\n')
        check(oct(os.stat(users).st_mode & 0o777) == '0o600', 'the users file is owner-only')
        check(PASSWORD.encode() not in open(users, 'rb').read(), 'no password in the users file')

        # A database of the first schema, from before venues knew since when
        # they were online: serve migrates it, and its venue stays.
        run(['psql', db_url, '-q', '-v', 'ON_ERROR_STOP=1', '-c',
             "CREATE TABLE hq_meta(key text PRIMARY KEY, value text NOT NULL);"
             "INSERT INTO hq_meta VALUES('schema', '1');"
             "CREATE TABLE events(venue text NOT NULL, id bigint NOT NULL, ts timestamptz NOT NULL,"
             " kind text NOT NULL, account bigint, room text, detail text, PRIMARY KEY (venue, id));"
             "CREATE TABLE venues(venue text PRIMARY KEY, online bool, state jsonb,"
             " updated timestamptz, complete_to bigint NOT NULL DEFAULT 0);"
             "INSERT INTO venues VALUES('old-4', false, NULL, now() - interval '1 day', 0);"])
        log = open(os.path.join(work, 'hq.log'), 'w+')
        serve = subprocess.Popen(
            [hq, 'serve', '--db', db_url, '--broker', 'mqtts://localhost:8883',
             '--ca-file', broker + '/tls/ca.crt', '--password-file', broker + '/hq.secret',
             '--listen', '%s:%d' % (desk, HQ_PORT), '--users', users],
            stderr=log)
        procs.append(serve)

        def publish(venue, topic, lines, retain=False):
            args = ['mosquitto_pub', '-h', '127.0.0.1', '-p', '1883', '-u', venue,
                    '-P', passwords[venue], '-q', '1', '-t', 'korvella/%s/%s' % (venue, topic),
                    '-l']
            if retain:
                args.append('-r')
            # The broker listens on the desk's loopback, wherever this runs.
            args = ['ip', 'netns', 'exec', desk_ns] + args
            subprocess.run(args, input='\n'.join(lines) + '\n', check=True, text=True,
                           capture_output=True, timeout=30)

        now = datetime.datetime.now(datetime.timezone.utc)

        def ev(i, kind, seconds_ago, detail='', room='A101'):
            ts = (now - datetime.timedelta(seconds=seconds_ago)).strftime('%Y-%m-%dT%H:%M:%S.000Z')
            return json.dumps({'id': i, 'ts': ts, 'kind': kind, 'account': 1001, 'room': room,
                               'detail': detail}, ensure_ascii=False)

        def state(open_, locked, offline, waiting, oldest, fire=None):
            return json.dumps({'open': open_, 'locked': locked, 'offline': offline,
                               'waiting': waiting, 'oldestWait': oldest, 'fireAlarm': fire})

        fire_at = (now - datetime.timedelta(seconds=90)).strftime('%Y-%m-%dT%H:%M:%S.000Z')
        publish('north-1', 'state', [state(12, 3, 1, 1, 45)], retain=True)
        publish('east-2', 'state', [state(20, 4, 0, 0, 0)], retain=True)
        publish('west-3', 'state', [state(8, 8, 2, 0, 0, fire_at)], retain=True)
        for v in ('north-1', 'east-2', 'west-3'):
            publish(v, 'online', ['1'], retain=True)
        publish('west-3', 'online', ['0'], retain=True)  # gone offline since
        # Online with a call waiting two minutes, and no event from it ever:
        # headquarters is missing its events.
        publish('south-5', 'state', [state(5, 0, 0, 1, 120)], retain=True)
        publish('south-5', 'online', ['1'], retain=True)

        base = 'http://%s:%d' % (desk, HQ_PORT)

        def fetch(path, method='GET', body=None, headers=None):
            req = urllib.request.Request(base + path, method=method, data=body,
                                         headers=headers or {})
            try:
                with urllib.request.urlopen(req, timeout=5) as r:
                    return r.status, r.read().decode('utf-8', 'replace'), r.headers
            except urllib.error.HTTPError as e:
                return e.code, e.read().decode('utf-8', 'replace'), e.headers
            except OSError:
                return 0, '', {}

        check(wait_for(lambda: fetch('/hq.js')[0] == 200, 20), 'the overview answers')
        code, body, _ = fetch('/overview')
        check(code == 401 and 'north-1' not in body, 'the data without a session: 401, no venue')
        code, body, _ = fetch('/')
        check(code == 200 and 'north-1' not in body, 'the page itself carries no data')
        origin = {'Origin': base, 'Content-Type': 'application/json'}
        code, _, _ = fetch('/login', 'POST', json.dumps({'user': 'owner', 'password': 'guess'})
                           .encode(), origin)
        check(code == 401, 'a wrong password: 401')
        code, _, _ = fetch('/login', 'POST', json.dumps({'user': 'owner', 'password': PASSWORD})
                           .encode(), {'Origin': 'http://evil.example'})
        check(code == 403, 'a log-in from another site: 403')
        code, _, headers = fetch('/login', 'POST', json.dumps(
            {'user': 'owner', 'password': PASSWORD}).encode(), origin)
        cookie = headers.get('Set-Cookie', '') if headers else ''
        check(code == 204 and 'HttpOnly' in cookie and 'SameSite=Strict' in cookie,
              'a log-in gets an HttpOnly, SameSite=Strict session cookie')
        token = cookie.split(';')[0]
        # The states are retained; events reach headquarters only once it
        # subscribed, which the venues in the overview show.
        check(wait_for(lambda: all(v in fetch('/overview', headers={'Cookie': token})[1]
                                   for v in ('north-1', 'east-2', 'west-3')), 20),
              'headquarters has every venue')
        # east-2: four calls read after 10, 20, 30 and 40 s: median 25 s, p90 37 s.
        events = []
        for k, wait in enumerate((10, 20, 30, 40)):
            events.append(ev(2 * k + 1, 'call', 300, '<b>水</b>'))
            events.append(ev(2 * k + 2, 'call_read', 300 - wait, str(wait)))
        publish('east-2', 'events', events)
        publish('north-1', 'events', [ev(1, 'call', 60, 'towels')])
        code, body, _ = fetch('/overview', headers={'Cookie': token})
        check(code == 200 and 'east-2' in body, 'with the session: the data')
        code, body, _ = fetch('/overview', headers={'Cookie': token + 'x'})
        check(code == 401 and 'east-2' not in body, 'a forged session: 401, no venue')
        code, _, _ = fetch('/overview', headers={'Cookie': 'korvella_hq=' + 'A' * 9000})
        check(code == 431, 'headers over 8 KB are refused')
        # One address holds at most 16 connections; one that brings no
        # session is closed after 10 s.
        socks = []
        for _ in range(16):
            c = socket.create_connection((desk, HQ_PORT), timeout=5)
            socks.append(c)
        extra = socket.create_connection((desk, HQ_PORT), timeout=5)
        try:
            extra.sendall(b'GET /hq.js HTTP/1.1\r\nHost: x\r\n\r\n')
            refused = extra.recv(100) == b''
        except OSError:
            refused = True
        check(refused, 'a 17th connection from one address is closed')
        extra.close()
        t0 = time.monotonic()
        socks[0].settimeout(15)
        try:
            closed = socks[0].recv(100) == b''
        except OSError:
            closed = True
        check(closed and 5 < time.monotonic() - t0 < 14,
              'a connection without a session is closed after 10 s')
        for c in socks:
            c.close()
        log.flush()
        log.seek(0)
        check(PASSWORD not in log.read(), 'no password in the log')

        enter_namespace(stb_ns)
        driver_proc = subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(driver_proc)

        def up():
            try:
                with urllib.request.urlopen('http://127.0.0.1:%d/status' % DRIVER_PORT,
                                            timeout=2) as r:
                    return r.status == 200
            except OSError:
                return False
        check(wait_for(up, 20), 'chromedriver is up')

        rows_js = ('return Array.from(document.querySelectorAll("#venues tbody tr"))'
                   '.map(r => r.dataset.venue);')
        driver.start('en-US', 1280, 800)
        driver.go(base + '/')
        check(wait_for(lambda: driver.js('return !document.getElementById("login").hidden;')),
              'the browser without a session sees the log-in')
        check(driver.js('return document.querySelectorAll("#venues tbody tr").length;') == 0,
              'and no venue')
        log_in(driver, 'owner', 'guess')
        check(wait_for(lambda: driver.js('return document.getElementById("login-error")'
                                         '.textContent;')), 'a wrong password is told')
        log_in(driver, 'owner', PASSWORD)
        check(wait_for(lambda: driver.js(rows_js)
                       == ['west-3', 'east-2', 'north-1', 'old-4', 'south-5'], 10),
              'logged in: every venue, the fire alarm first')
        check(driver.js('return document.cookie;') == '', 'the session cookie is HttpOnly')
        fire = driver.js('const f = document.querySelector("#fires .fire");'
                         'return f && [f.textContent, getComputedStyle(f).backgroundColor];')
        check(bool(fire) and 'west-3' in fire[0] and fire[1] == 'rgb(211, 47, 47)',
              'the fire alarm in red at the top')
        east_js = ('const r = document.querySelector("tr[data-venue=east-2]");'
                   'return [r.querySelector(".calls").textContent,'
                   ' r.querySelector(".median").textContent,'
                   ' r.querySelector(".p90").textContent];')
        # Tonight's figures are counted again every few seconds.
        wait_for(lambda: driver.js(east_js) == ['4', '25 s', '37 s'], 10)
        row = driver.js(east_js)
        check(row == ['4', '25 s', '37 s'], "tonight's calls, median and p90 wait: %s" % row)
        status = driver.js('return document.querySelector("tr[data-venue=west-3] .status")'
                           '.textContent;')
        check('Offline' in status and 'since' in status, 'an offline venue, since when')
        status = driver.js('return document.querySelector("tr[data-venue=old-4] .status")'
                           '.textContent;')
        check('Offline' in status and 'since' in status and '-' in status,
              'a venue from the first schema, offline since the day before')
        behind_js = ('const b = document.querySelector("tr[data-venue=%s] .badge.behind");'
                     'return b && [b.textContent, getComputedStyle(b).backgroundColor];')
        check(wait_for(lambda: driver.js(behind_js % 'south-5'), 10), 'a venue behind is marked')
        behind = driver.js(behind_js % 'south-5')
        check(behind[0].startswith('Behind since ') and behind[1] == 'rgb(230, 126, 0)',
              'behind, in orange, since when: %s' % behind)
        check(driver.js(behind_js % 'east-2') is None, 'a venue whose events came is not behind')
        last_js = ('return document.querySelector("tr[data-venue=%s] .last-event").textContent;')
        check(driver.js(last_js % 'south-5') == 'no event yet'
              and driver.js(last_js % 'east-2').startswith('last event '),
              'when the last event came')

        # A change at a venue reaches the page without reloading.
        driver.js('window.notReloaded = true;')
        publish('north-1', 'state', [state(11, 3, 1, 3, 130)], retain=True)
        publish('north-1', 'events', [ev(2, 'call', 20, 'ice'), ev(3, 'call', 10, 'fruit')])
        waiting_js = ('return document.querySelector("tr[data-venue=north-1] .waiting")'
                      '.textContent;')
        check(wait_for(lambda: driver.js(waiting_js).startswith('3 '), 10)
              and driver.js('return window.notReloaded === true;'),
              'a venue\'s new state appears without reloading')
        check(wait_for(lambda: driver.js('return document.querySelector("tr[data-venue=north-1]'
                                         ' .calls").textContent;') == '3', 10),
              'and its new calls')
        if shots:
            driver.screenshot(os.path.join(shots, 'hq_en_1280.png'))

        # The database goes away: the page keeps the last figures and says
        # how old they are; back, the figures move again.
        conn_js = 'return document.getElementById("conn").dataset.state;'
        in_desk = ['ip', 'netns', 'exec', desk_ns]
        subprocess.run(in_desk + [os.path.join(src, 'scripts', 'chain-db'), 'stop', db],
                       check=True, capture_output=True)
        check(wait_for(lambda: driver.js(conn_js) == 'stale', 20)
              and len(driver.js(rows_js)) == 5, 'without the database: the last figures, marked old')
        if shots:
            driver.screenshot(os.path.join(shots, 'hq_stale_en_1280.png'))
        subprocess.run(in_desk + [os.path.join(src, 'scripts', 'chain-db'), 'start', db,
                                  '--port', '5434'], check=True, capture_output=True)
        check(wait_for(lambda: driver.js(conn_js) == 'live', 20), 'the database back: live again')
        driver.js('document.getElementById("logout").click();')
        check(wait_for(lambda: driver.js('return !document.getElementById("login").hidden;')),
              'logged out: the log-in again')
        driver.go(base + '/')
        time.sleep(0.5)  # nothing must arrive: there is no session left to poll with
        check(driver.js('return document.querySelectorAll("#venues tbody tr").length;') == 0,
              'after logging out no venue')
        driver.quit()

        if shots:
            for lang, w, h, name in (('en-US', 360, 780, 'hq_en_360.png'),
                                     ('zh-CN', 1280, 800, 'hq_zh_1280.png'),
                                     ('zh-CN', 360, 780, 'hq_zh_360.png')):
                driver.start(lang, w, h)
                driver.go(base + '/')
                wait_for(lambda: driver.js('return !document.getElementById("login").hidden;'))
                if w == 360:
                    driver.screenshot(os.path.join(shots, name.replace('hq_', 'hq_login_')))
                log_in(driver, 'owner', PASSWORD)
                wait_for(lambda: len(driver.js(rows_js)) == 5)
                driver.screenshot(os.path.join(shots, name))
                driver.quit()
    finally:
        driver.quit()
        stop_all(procs)
        for script, d in (('chain-broker', broker), ('chain-db', db)):
            subprocess.run(['ip', 'netns', 'exec', desk_ns,
                            os.path.join(src, 'scripts', script), 'stop', d],
                           capture_output=True)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
