#!/usr/bin/env python3
"""Headquarters' web overview in a real browser, inside the network sandbox:
the broker and PostgreSQL as the project's scripts start them, korvella-hq
serve with --listen on the desk's address, three venues played by
mosquitto_pub with their own credentials, and a headless Chromium (driven
through chromedriver) on the STB host. Without a session no data leaves;
the browser logs in, sees the venues with a fire alarm first and in red,
tonight's figures, and a change of state without reloading; venues by their
titles (renamed while the page is open) and by urgency, the search, a
venue's page, the weeks view with a slow night marked, the report's
download, and the alerts: sent to a webhook over HTTPS (verified against the
test authority) and to one that answers errors first, once each although two
serve processes run, and listed on the page. A session ends when its user is
removed or given a new password, and after logging out its cookie is
refused. An unpartitioned events table of an old database is migrated. With
HQ_SCREENSHOTS=DIR it also saves the pages in Chinese and English at
1280 x 800 and 360 x 780.

Run inside scripts/sandbox: python3 hq_browser_test.py SOURCE_DIR BUILD_DIR
"""
import datetime
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from webdriver import Driver, check, enter_namespace, failures, stop_all, wait_for  # noqa: E402

DRIVER_PORT = 9516
HQ_PORT = 8780
HTTPS_PORT = 8781
ROGUE_PORT = 8782
HOOK_TLS_PORT = 8790
HOOK_PORT = 8791
PASSWORD = 'Zentrale-2026 开'
HOOK_SECRET = 'Hook-Secret-7f3a'


class Receiver:
    """A webhook: records each POST (when, its JSON); the first `failures`
    of each kind and venue are answered 500, the rest 204."""

    def __init__(self, port, failures=0, tls=None):
        self.posts = []
        self.failures = failures
        self.failed = {}
        self.lock = threading.Lock()
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
                with receiver.lock:
                    try:
                        data = json.loads(body)
                    except ValueError:
                        data = None
                    key = (data or {}).get('kind'), (data or {}).get('venue')
                    fail = receiver.failed.get(key, 0) < receiver.failures
                    receiver.failed[key] = receiver.failed.get(key, 0) + 1
                    receiver.posts.append((time.monotonic(), self.path, data, not fail))
                self.send_response(500 if fail else 204)
                self.send_header('Content-Length', '0')
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
        if tls:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(*tls)
            self.server.socket = ctx.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def of(self, kind, venue, delivered=None):
        with self.lock:
            return [p for p in self.posts if p[2] and p[2].get('kind') == kind
                    and p[2].get('venue') == venue and (delivered is None or p[3] == delivered)]

    def stop(self):
        self.server.shutdown()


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
             "INSERT INTO venues VALUES('old-4', false, NULL, now() - interval '1 day', 0);"
             "INSERT INTO events VALUES('old-4', 1, now() - interval '40 days', 'call', 1, 'A1', ''),"
             " ('old-4', 2, now() - interval '1 day', 'call', 1, 'A1', '');"])
        # The webhooks: one over HTTPS with the test authority's certificate,
        # one that fails twice before it takes alerts.
        tls = os.path.join(work, 'hook-tls')
        run([os.path.join(src, 'scripts', 'chain-ca'), tls, 'localhost'])
        hook_tls = Receiver(HOOK_TLS_PORT, 0, (tls + '/server.crt', tls + '/server.key'))
        hook = Receiver(HOOK_PORT, 2)
        hooks = ['--alert-webhook', 'https://localhost:%d/hook/%s?token=%s' % (
                     HOOK_TLS_PORT, HOOK_SECRET, HOOK_SECRET),
                 '--alert-webhook', 'http://127.0.0.1:%d/robot/%s' % (HOOK_PORT, HOOK_SECRET),
                 '--alert-ca-file', tls + '/ca.crt', '--alert-language', 'en']
        log = open(os.path.join(work, 'hq.log'), 'w+')
        serve = subprocess.Popen(
            [hq, 'serve', '--db', db_url, '--broker', 'mqtts://localhost:8883',
             '--ca-file', broker + '/tls/ca.crt', '--password-file', broker + '/hq.secret',
             '--listen', '%s:%d' % (desk, HQ_PORT), '--users', users] + hooks,
            stderr=log)
        procs.append(serve)
        serve_started = time.monotonic()
        # A second serve process on the same database and webhooks, its
        # overview over HTTPS with a certificate of a test authority; and a
        # server whose certificate comes from another authority.
        web_tls, rogue_tls = os.path.join(work, 'web-tls'), os.path.join(work, 'rogue-tls')
        run([os.path.join(src, 'scripts', 'chain-ca'), web_tls, desk])
        run([os.path.join(src, 'scripts', 'chain-ca'), rogue_tls, desk])
        log2 = open(os.path.join(work, 'hq2.log'), 'w+')
        procs.append(subprocess.Popen(
            [hq, 'serve', '--db', db_url, '--broker', 'mqtts://localhost:8883',
             '--ca-file', broker + '/tls/ca.crt', '--password-file', broker + '/hq.secret',
             '--client-id', 'korvella-hq-2', '--listen', '%s:%d' % (desk, HTTPS_PORT),
             '--users', users, '--cert-file', web_tls + '/server.crt',
             '--key-file', web_tls + '/server.key'] + hooks, stderr=log2))
        rogue = http.server.ThreadingHTTPServer((desk, ROGUE_PORT), http.server.SimpleHTTPRequestHandler)
        rogue_ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        rogue_ctx.load_cert_chain(rogue_tls + '/server.crt', rogue_tls + '/server.key')
        rogue.socket = rogue_ctx.wrap_socket(rogue.socket, server_side=True)
        threading.Thread(target=rogue.serve_forever, daemon=True).start()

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

        def head(path, cookie=None):
            """HEAD over a plain socket: (status line, Content-Length, bytes after the headers)."""
            with socket.create_connection((desk, HQ_PORT), timeout=5) as s:
                s.sendall(('HEAD %s HTTP/1.1\r\nHost: %s:%d\r\n%sConnection: close\r\n\r\n'
                           % (path, desk, HQ_PORT, 'Cookie: %s\r\n' % cookie if cookie else ''))
                          .encode())
                got = b''
                while True:
                    part = s.recv(65536)
                    if not part:
                        break
                    got += part
            headers, _, rest = got.partition(b'\r\n\r\n')
            lines = headers.decode('latin-1').split('\r\n')
            length = [int(l.split(':', 1)[1]) for l in lines
                      if l.lower().startswith('content-length:')]
            return lines[0], length[0] if length else None, rest

        # HEAD: the headers a GET would get (its length), and nothing after them.
        for path in ('/hq.js', '/overview'):
            code, body, _ = fetch(path)
            line, length, rest = head(path)
            check(line.split()[1:2] == [str(code)] and length == len(body.encode())
                  and rest == b'', 'HEAD %s: %s, length %s of %d, %d bytes after the headers'
                  % (path, line, length, len(body.encode()), len(rest)))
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
        # HEAD of an answer the database thread gives (the report of nights
        # long past: the header line only).
        path = '/report.csv?from=2020-01-01&to=2020-01-02'
        code, body, _ = fetch(path, headers={'Cookie': token})
        line, length, rest = head(path, token)
        check(code == 200 and line.split()[1:2] == ['200'] and length == len(body.encode())
              and rest == b'', 'HEAD %s: %s, length %s of %d, %d bytes after the headers'
              % (path, line, length, len(body.encode()), len(rest)))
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
        # The floor staff: 小王 took the first call 60 s after it (and
        # finishes it below, 200 s after it).
        events.append(ev(9, 'call_taken', 240, '小王'))
        publish('east-2', 'events', events)
        publish('north-1', 'events', [ev(1, 'call', 60, 'towels')])
        code, body, _ = fetch('/overview', headers={'Cookie': token})
        check(code == 200 and 'east-2' in body, 'with the session: the data')
        code, body, _ = fetch('/overview', headers={'Cookie': token + 'x'})
        check(code == 401 and 'east-2' not in body, 'a forged session: 401, no venue')
        # Logged out, the old cookie is refused.
        code, _, headers = fetch('/login', 'POST', json.dumps(
            {'user': 'owner', 'password': PASSWORD}).encode(), origin)
        other = headers.get('Set-Cookie', '').split(';')[0]
        check(fetch('/overview', headers={'Cookie': other})[0] == 200, 'a second session')
        code, _, _ = fetch('/logout', 'POST', b'', dict(origin, Cookie=other))
        check(code == 204 and fetch('/overview', headers={'Cookie': other})[0] == 401,
              'after logging out its cookie gets 401')
        check(fetch('/overview', headers={'Cookie': token})[0] == 200, 'the other session stays')
        # A user given a new password or removed loses their sessions within 5 s.
        for change in ('set', 'remove'):
            run([hq, 'user', 'set', 'ana', '--users', users], input='ana-1\n')

            def ana_login():
                code, _, headers = fetch('/login', 'POST', json.dumps(
                    {'user': 'ana', 'password': 'ana-1'}).encode(), origin)
                return headers.get('Set-Cookie', '').split(';')[0] if code == 204 else ''
            # Tried once a second: each attempt counts against the limit.
            ana = wait_for(ana_login, 5, 1.0)
            check(bool(ana) and fetch('/overview', headers={'Cookie': ana})[0] == 200,
                  'a new user logs in within 5 s')
            if change == 'set':
                run([hq, 'user', 'set', 'ana', '--users', users], input='ana-2\n')
            else:
                run([hq, 'user', 'remove', 'ana', '--users', users])
            t0 = time.monotonic()
            check(wait_for(lambda: fetch('/overview', headers={'Cookie': ana})[0] == 401, 6)
                  and time.monotonic() - t0 <= 5.5,
                  'a user %s: the session ends within 5 s' % (
                      'given a new password' if change == 'set' else 'removed'))
        check(fetch('/overview', headers={'Cookie': token})[0] == 200,
              'the owner\'s session stays')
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

        # The browser trusts the overview's test authority (in its NSS
        # database), nothing else beyond the system's.
        home = os.path.join(work, 'home')
        nssdb = 'sql:' + os.path.join(home, '.pki', 'nssdb')
        os.makedirs(os.path.join(home, '.pki', 'nssdb'))
        run(['certutil', '-d', nssdb, '-N', '--empty-password'])
        run(['certutil', '-d', nssdb, '-A', '-t', 'C,,', '-n', 'korvella-test',
             '-i', web_tls + '/ca.crt'])
        enter_namespace(stb_ns)
        driver_proc = subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=dict(os.environ, HOME=home))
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
        check(wait_for(lambda: driver.js(rows_js) == ['west-3', 'old-4', 'south-5', 'north-1', 'east-2'],
                       10), 'logged in: every venue by urgency: the fire alarm, offline, '
                            'waiting, the rest: %s' % driver.js(rows_js))
        check(wait_for(lambda: 'FIRE ALARM' in driver.js('return document.title;')
                       and 'west-3' in driver.js('return document.title;')),
              'the page title shows the fire alarm and the venue')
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
        wait_for(lambda: driver.js(east_js) == ['4', '0:25', '0:37'], 10)
        row = driver.js(east_js)
        check(row == ['4', '0:25', '0:37'], "tonight's calls, median and p90 wait: %s" % row)
        # The same events again (a venue replaying), then one new call: the
        # night counts the new one only.
        done = ev(10, 'call_done', 100, '小王')
        publish('east-2', 'events', [done])
        publish('east-2', 'events', events + [done, ev(11, 'call', 30, 'fruit')])
        check(wait_for(lambda: driver.js(east_js)[0] == '5', 10)
              and driver.js(east_js) == ['5', '0:25', '0:37'],
              'events sent again count once: %s' % driver.js(east_js))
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

        # Renamed while the page is open: the title shows within 15 s, the
        # id in small print; the search finds it by its title.
        # The browser's namespace from here on: the database is reached from the desk's.
        in_desk = ['ip', 'netns', 'exec', desk_ns]
        run(in_desk + [hq, 'venue', 'rename', 'north-1', '北门店 一号', '--db', db_url])
        name_js = ('const r = document.querySelector("tr[data-venue=north-1] .venue");'
                   'const i = r.querySelector(".id");'
                   'return [r.querySelector(".title").textContent, i ? i.textContent : ""];')
        t0 = time.monotonic()
        check(wait_for(lambda: driver.js(name_js) == ['北门店 一号', 'north-1'], 15)
              and time.monotonic() - t0 <= 15, 'a rename shows within 15 s')
        code = subprocess.run(in_desk + [hq, 'venue', 'rename', 'nowhere', 'X', '--db', db_url],
                              capture_output=True, text=True).returncode
        check(code != 0, 'renaming a venue that is not there fails')
        check(subprocess.run(in_desk + [hq, 'venue', 'tz', 'old-4', 'Mars/Olympus', '--db',
                                        db_url], capture_output=True).returncode != 0,
              'an unknown time zone is refused')
        run(in_desk + [hq, 'venue', 'tz', 'old-4', 'Asia/Shanghai', '--db', db_url])
        listed = run(in_desk + [hq, 'venue', 'list', '--db', db_url])
        check('north-1\t北门店 一号\t-' in listed.splitlines()
              and 'old-4\t\tAsia/Shanghai' in listed.splitlines(),
              'venue list --db: id, title and zone: %r' % listed)
        driver.js('const s = document.getElementById("search"); s.value = "北门";'
                  's.dispatchEvent(new Event("input"));')
        check(driver.js(rows_js) == ['north-1'], 'the search filters by title')
        driver.js('const s = document.getElementById("search"); s.value = "";'
                  's.dispatchEvent(new Event("input"));')
        check(len(driver.js(rows_js)) == 5, 'an empty search shows every venue')

        # The alerts: west-3's fire alarm went to both webhooks once, though
        # two serve processes run and one webhook failed twice first.
        check(wait_for(lambda: len(hook_tls.of('fire_raised', 'west-3', True)) >= 1, 10),
              'the fire alarm reached the HTTPS webhook')
        first = hook_tls.of('fire_raised', 'west-3')[0][0] if hook_tls.of('fire_raised', 'west-3') else 0
        check(first and first - serve_started <= 5 + 3, 'within 5 s of headquarters seeing it')
        check(wait_for(lambda: len(hook.of('fire_raised', 'west-3', True)) >= 1, 30),
              'the failing webhook got it after its errors')
        check(len(hook.of('fire_raised', 'west-3', False)) == 2,
              'tried again after each error')
        body = hook_tls.of('fire_raised', 'west-3')[0][2]
        check(body.get('title') == 'west-3' and 'FIRE' in body.get('text', '')
              and body.get('time', '').endswith('Z'), 'the JSON alert: %s' % body)
        check(wait_for(lambda: driver.js('return Array.from(document.querySelectorAll('
                                         '"#alerts li")).map(l => l.textContent).join("|");')
                       .count('west-3') >= 1, 10), 'the alerts sent are listed on the overview')
        # The alarm ends: told within 5 s.
        t0 = time.monotonic()
        publish('west-3', 'state', [state(8, 8, 2, 0, 0)], retain=True)
        check(wait_for(lambda: hook_tls.of('fire_ended', 'west-3'), 8)
              and hook_tls.of('fire_ended', 'west-3')[0][0] - t0 <= 5,
              'the end of the alarm is told within 5 s')
        check(wait_for(lambda: 'FIRE' not in driver.js('return document.title;'), 5),
              'the page title without the alarm')
        check(wait_for(lambda: hook.of('fire_ended', 'west-3', True), 30),
              'the failing webhook got the end too')
        time.sleep(1)  # a second serve process would have sent its copy by now
        for h in (hook, hook_tls):
            check(len(h.of('fire_raised', 'west-3', True)) == 1
                  and len(h.of('fire_ended', 'west-3', True)) == 1,
                  'each alert delivered once to each webhook')
        logs = ''
        for f in (log, log2):
            f.flush()
            f.seek(0)
            logs += f.read()
        check('alert fire_raised to http://127.0.0.1:%d failed' % HOOK_PORT in logs
              and HOOK_SECRET not in logs, 'a webhook is logged without its path and query')
        # An unpartitioned events table from before was migrated, its rows kept.
        out = run(in_desk + ['psql', db_url, '-tA', '-c',
                   "SELECT (SELECT relkind FROM pg_class WHERE relname = 'events'),"
                   " (SELECT count(*) FROM events WHERE venue = 'old-4'),"
                   " (SELECT count(*) FROM pg_inherits WHERE inhparent = 'events'::regclass)"])
        kind, kept, parts = out.strip().split('|')
        check(kind == 'p' and kept == '2' and int(parts) >= 5,
              'the events partitioned by month, the old rows kept: %s' % out.strip())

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

        # The nights before, as the summary holds them: east-2's last seven
        # same weekdays, one of them slow.
        tonight = (datetime.datetime.now() - datetime.timedelta(hours=6)).date()
        slow = tonight - datetime.timedelta(days=21)
        rows = ','.join("('east-2', '%s', 50, 40, %d, 240, 1, 12)" % (
            tonight - datetime.timedelta(days=7 * k), 200 if k == 3 else 60) for k in range(1, 8))
        run(in_desk + ['psql', db_url, '-q', '-v', 'ON_ERROR_STOP=1', '-c',
             'INSERT INTO nights(venue, night, calls, reads, median, p90, late, peak_open) '
             'VALUES ' + rows])

        # A venue's page, from its row.
        driver.js('document.querySelector("tr[data-venue=east-2] a.title").click();')
        check(wait_for(lambda: driver.js('return !document.getElementById("venue-page").hidden'
                                         ' && document.querySelectorAll("#venue-nights tbody tr")'
                                         '.length === 7;'), 10), 'the venue page opens')
        page = driver.js('const q = (s) => Array.from(document.querySelectorAll(s))'
                         '.map(e => e.textContent);'
                         'return {title: document.getElementById("venue-title").textContent,'
                         ' figures: q("#venue-figures b"), hours: q("#venue-hours .col").length,'
                         ' longest: q("#venue-longest tbody tr:first-child td"),'
                         ' staff: q("#venue-staff tbody tr:first-child td"),'
                         ' nights: q("#venue-nights tbody tr td:nth-child(3)")};')
        check(page['title'].startswith('east-2') and page['figures'][:4] == ['5', '4', '0:25', '0:37'],
              'tonight at the venue: %s' % page)
        check(page['hours'] == 24, 'calls per hour, 06:00 to 06:00')
        check(page['longest'][0] == 'A101' and page['longest'][2] == '0:40',
              'the longest wait first: %s' % page['longest'])
        check(page['staff'] == ['小王', '1', '1:00 / 1:00', '3:20 / 3:20'],
              'the floor staff: calls taken, time to take and to finish: %s' % page['staff'])
        # The last 7 nights, the latest first: of those made above only the
        # one a week ago is among them.
        check(page['nights'] == ['—'] * 6 + ['1:00'], 'the last 7 nights: %s' % page['nights'])
        if shots:
            driver.screenshot(os.path.join(shots, 'hq_venue_en_1280.png'))

        # The weeks view: eight same weekdays side by side, the slow one marked.
        driver.js('document.getElementById("nav-weeks").click();')
        weeks_js = ('const v = document.querySelector(".week-venue[data-venue=east-2]");'
                    'return v && [v.querySelectorAll(".night").length,'
                    ' Array.from(v.querySelectorAll(".night.slow")).map(n => n.dataset.night),'
                    ' v.querySelectorAll("svg rect").length,'
                    ' v.querySelector(".night:last-child .wait").textContent];')
        check(wait_for(lambda: driver.js(weeks_js), 10), 'the weeks view opens')
        # The view is a copy at most a few seconds old: opened again until
        # the nights made above are in it.
        weeks_hashes = ['#weeks/' + tonight.isoformat(), '#weeks']
        expected_weeks = [8, [slow.isoformat()], 8, '0:25']

        def weeks_shown():
            if driver.js(weeks_js) == expected_weeks:
                return True
            weeks_hashes.reverse()
            driver.js('location.hash = %s;' % json.dumps(weeks_hashes[0]))
            return wait_for(lambda: driver.js(weeks_js) == expected_weeks, 2)
        wait_for(weeks_shown, 30)
        weeks = driver.js(weeks_js)
        check(weeks == expected_weeks, 'eight nights, the slow one marked, a chart: %s' % weeks)
        check(driver.js('return document.querySelectorAll(".week-venue").length;') == 5,
              'every venue in the weeks view')
        if shots:
            driver.screenshot(os.path.join(shots, 'hq_weeks_en_1280.png'))
        # The report from the weeks view: a CSV file, UTF-8 with a BOM.
        got = driver.js('return fetch(document.getElementById("download-button").href,'
                        ' {credentials: "same-origin"}).then(r => r.arrayBuffer().then(b =>'
                        ' [r.status, r.headers.get("Content-Disposition"),'
                        ' Array.from(new Uint8Array(b).slice(0, 3)),'
                        ' new TextDecoder().decode(b)]));')
        check(got[0] == 200 and 'attachment' in (got[1] or '') and got[2] == [0xEF, 0xBB, 0xBF],
              'the download: a CSV attachment with a BOM')
        lines = got[3].splitlines()
        check(lines[0] == 'night,venue,title,calls,calls_read,median_wait_s,p90_wait_s,'
                          'calls_late,rooms_open_peak'
              and '%s,east-2,east-2,50,40,200,240,1,12' % slow in lines
              and any(l.startswith('%s,north-1,北门店 一号,' % tonight) for l in lines),
              'one row per venue and night, with its title: %s' % lines[:3])
        code, body, _ = fetch('/report.csv?from=%s&to=%s' % (slow, tonight))
        check(code == 401 and 'east-2' not in body, 'no report without a session')
        out = os.path.join(work, 'report.csv')
        start = tonight - datetime.timedelta(days=27)
        run(in_desk + [hq, 'report', '--db', db_url, '--from', str(start), '--to', str(tonight),
             '--out', out])
        check(open(out, 'rb').read().decode('utf-8-sig') == got[3],
              'korvella-hq report writes the same file')
        driver.js('document.getElementById("nav-overview").click();')
        check(wait_for(lambda: driver.js('return !document.getElementById("overview").hidden;')),
              'back to the overview')

        # The database goes away: the page keeps the last figures and says
        # how old they are; back, the figures move again.
        conn_js = 'return document.getElementById("conn").dataset.state;'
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

        # The overview over HTTPS, its certificate verified against the test
        # authority; a certificate of another authority is refused.
        secure = 'https://%s:%d' % (desk, HTTPS_PORT)
        driver.go(secure + '/')
        check(wait_for(lambda: driver.js('return !!document.getElementById("login")'
                                         ' && !document.getElementById("login").hidden;'), 15),
              'HTTPS: the page loads with the test authority\'s certificate')
        log_in(driver, 'owner', PASSWORD)
        check(wait_for(lambda: len(driver.js(rows_js)) == 5, 10)
              and driver.js('return location.protocol;') == 'https:', 'HTTPS: logged in, the venues')
        ctx = ssl.create_default_context(cafile=web_tls + '/ca.crt')
        req = urllib.request.Request(secure + '/login', method='POST', data=json.dumps(
            {'user': 'owner', 'password': PASSWORD}).encode(),
            headers={'Origin': secure, 'Content-Type': 'application/json'})
        with urllib.request.urlopen(req, timeout=5, context=ctx) as r:
            check('; Secure' in r.headers.get('Set-Cookie', '')
                  and 'max-age' in r.headers.get('Strict-Transport-Security', ''),
                  'HTTPS: a Secure cookie and Strict-Transport-Security')
        if shots:
            driver.screenshot(os.path.join(shots, 'hq_https_en_1280.png'))
        driver.go('https://%s:%d/' % (desk, ROGUE_PORT))
        time.sleep(1)
        check(driver.js('return !document.getElementById("login");')
              and 'Directory listing' not in driver.js('return document.body.innerText;'),
              'HTTPS: a certificate of another authority is refused')
        driver.go(base + '/')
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
                for page, ready in (('#venue/east-2', '#venue-nights tbody tr'),
                                    ('#weeks', '.week-venue')):
                    driver.js('location.hash = arguments[0];', page)
                    wait_for(lambda: driver.js('return document.querySelectorAll(arguments[0])'
                                               '.length > 0;', ready))
                    time.sleep(0.3)
                    driver.screenshot(os.path.join(shots, name.replace(
                        'hq_', 'hq_venue_' if 'venue' in page else 'hq_weeks_')))
                    driver.js('location.hash = "";')
                driver.quit()
    finally:
        driver.quit()
        stop_all(procs)
        for h in ('hook', 'hook_tls'):
            if h in locals():
                locals()[h].stop()
        if 'rogue' in locals():
            locals()['rogue'].shutdown()
        for script, d in (('chain-broker', broker), ('chain-db', db)):
            subprocess.run(['ip', 'netns', 'exec', desk_ns,
                            os.path.join(src, 'scripts', script), 'stop', d],
                           capture_output=True)
    print('%d failed' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
