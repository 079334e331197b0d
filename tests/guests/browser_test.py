#!/usr/bin/env python3
"""The guest page in a real browser: the manager on the front desk of the
network sandbox with its guest listener, the simulated rooms and a headless
Chromium on the STB host. Cards are made with korvella-guests and read back
from the PDF (pdftoppm, zbarimg); a guest calls, a paired floor phone takes
and finishes the call and the page shows both; a withdrawal, the box's own
withdrawal beside it, a closed room, the limits, a revoked and a replaced
card, both languages and the security headers. With GUEST_SCREENSHOTS=DIR it
also saves the page at 360 x 780 in Chinese and in English, a locked room's
and a revoked card's.

Run inside scripts/sandbox: python3 browser_test.py BUILD_DIR
"""
import http.client
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from webdriver import (Driver, NoRedirect, check, enter_namespace, failures,  # noqa: E402
                       stop_all, wait_for)

DRIVER_PORT = 9516
GUEST_PORT = 8687
PHONE_PORT = 8686


def history(workdir, kinds=None):
    path = os.path.join(workdir, 'config', 'history.db')
    if not os.path.exists(path):
        return []
    try:
        db = sqlite3.connect('file:%s?mode=ro' % path, uri=True, timeout=1)
        rows = db.execute('SELECT kind, account, detail FROM events ORDER BY id').fetchall()
        db.close()
    except sqlite3.Error:
        return []
    return [r for r in rows if kinds is None or r[0] in kinds]


def request(method, url, body=None, headers=None):
    """(status, headers, body) of one request; (0, {}, '') when it fails."""
    u = urllib.parse.urlsplit(url)
    try:
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=5)
        conn.request(method, u.path + ('?' + u.query if u.query else ''), body=body,
                     headers=headers or {})
        r = conn.getresponse()
        data = r.read().decode('utf-8', 'replace')
        out = (r.status, {k.lower(): v for k, v in r.getheaders()}, data)
        conn.close()
        return out
    except OSError:
        return 0, {}, ''


def secure(headers):
    return (headers.get('referrer-policy') == 'no-referrer'
            and "default-src 'none'" in headers.get('content-security-policy', '')
            and headers.get('cache-control') == 'no-store')


def read_cards(pdf, workdir):
    """The links of the QR codes and the text of the card sheet."""
    prefix = os.path.join(workdir, 'sheet')
    subprocess.run(['pdftoppm', '-r', '150', '-png', pdf, prefix], check=True)
    pages = sorted(f for f in os.listdir(workdir) if f.startswith('sheet') and f.endswith('.png'))
    links = []
    for page in pages:
        out = subprocess.run(['zbarimg', '-q', '--raw', os.path.join(workdir, page)],
                             capture_output=True, text=True).stdout
        links += [line.strip() for line in out.splitlines() if line.strip()]
        os.remove(os.path.join(workdir, page))
    text = subprocess.run(['pdftotext', '-layout', pdf, '-'], capture_output=True,
                          text=True).stdout
    return links, text


def main():
    build = os.path.abspath(sys.argv[1])
    stb_ns = os.environ['KORVELLA_NETNS_STB']
    desk = os.environ['KORVELLA_DESK_ADDR']
    shots = os.environ.get('GUEST_SCREENSHOTS')
    work = tempfile.mkdtemp(prefix='guesttest')
    os.makedirs(os.path.join(work, 'config'))
    with open(os.path.join(work, 'config', 'korvella.conf'), 'w') as f:
        json.dump({'korvellaConfig': {'guestPort': str(GUEST_PORT)}}, f)
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', QT_QUICK_BACKEND='software',
               KORVELLA_NO_SPEECH='1')
    procs = []
    driver = Driver(DRIVER_PORT)
    guests_tool = os.path.join(build, 'tools', 'guests', 'korvella-guests')
    phones_tool = os.path.join(build, 'tools', 'phones', 'korvella-phones')

    def tool(*args):
        return subprocess.run([guests_tool] + list(args), cwd=work, capture_output=True,
                              text=True)

    def store():
        try:
            with open(os.path.join(work, 'config', 'guests.json')) as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    try:
        manager = subprocess.Popen([os.path.join(build, 'korvella')], cwd=work, env=env)
        procs.append(manager)
        enter_namespace(stb_ns)
        sim = subprocess.Popen([os.path.join(build, 'tools', 'stbsim', 'korvella-stbsim'),
                                '--rooms', '4', '--report-ms', '1000', '--locked', '1004'],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        procs.append(sim)

        def room(line):
            sim.stdin.write(line + '\n')
            sim.stdin.flush()

        base = 'http://%s:%d' % (desk, GUEST_PORT)
        phone_base = 'http://%s:%d' % (desk, PHONE_PORT)
        check(wait_for(lambda: request('GET', base + '/g/guest.js')[0] == 200, 20),
              'the guest listener answers')
        check(wait_for(lambda: store().get('baseUrl') == base
                       and '1001' in store().get('names', {}), 20),
              'the manager keeps its address and the rooms\' names beside the cards')
        name1001 = store()['names']['1001']

        # ---- cards from the tool, read back from the PDF
        pdf = os.path.join(work, 'cards.pdf')
        r = tool('cards', '--out', pdf, '1001', '1004')
        check(r.returncode == 0, 'korvella-guests cards exits 0')
        links, text = read_cards(pdf, work)
        check(len(links) == 2 and all(re.fullmatch(re.escape(base) + r'/r/[A-Za-z0-9_-]{43}', u)
                                      for u in links), 'two QR codes with the rooms\' links')
        check(name1001 in text and '扫码呼叫服务' in text and 'Scan to call service' in text,
              'the names and lines are text in the PDF')
        mode = os.stat(os.path.join(work, 'config', 'guests.json')).st_mode & 0o777
        check(mode == 0o600, 'config/guests.json is owner-only')
        check(all(u.rsplit('/', 1)[1] not in json.dumps(store()) for u in links),
              'no token is stored, only hashes')
        listed = tool('list').stdout
        check('1001\t' + name1001 in listed and '1004\t' in listed, 'list shows the cards')
        url1, url4 = links

        # ---- what the listener serves, and its headers on every answer
        bogus = base + '/r/' + 'A' * 43
        code, headers, body = request('GET', bogus)
        check(code == 404 and secure(headers) and name1001 not in body and '1001' not in body,
              'an unknown card: 404 with no venue data and the security headers')
        check('此卡片已失效' in body and 'This card no longer works' in body,
              'and a few words for the guest in both languages')
        for path in ['/', '/pair?code=x', '/live', '/phone.js', '/r/', '/r/x/y/z']:
            code, headers, _ = request('GET', base + path)
            check(code == 404 and secure(headers), 'no floor phone page here: GET %s 404' % path)
        code, headers, _ = request('POST', base + '/take', '1', {'Origin': base})
        check(code == 404 and secure(headers), 'no floor phone action here: POST /take 404')
        code, headers, _ = request('GET', url1 + '/call')
        check(code == 405 and secure(headers), 'GET of an action: 405 with the headers')
        code, headers, _ = request('POST', url1 + '/call', '{"text":"x"}',
                                   {'Origin': 'http://evil.example'})
        check(code == 403 and secure(headers), 'an action from another origin: 403')
        code, headers, _ = request('GET', url1, headers={'X-Big': 'a' * 9000})
        check(code == 431 and secure(headers), 'headers over the bound: 431 with the headers')
        code, headers, body = request('GET', url1)
        check(code == 200 and secure(headers) and name1001 not in body,
              'the page: 200, the headers, the room\'s data only over its requests')

        # ---- a floor phone, paired
        out = subprocess.run([phones_tool, 'pair', '--name', '小王'], cwd=work, check=True,
                             capture_output=True, text=True).stdout
        opener = urllib.request.build_opener(NoRedirect)
        try:
            opener.open(phone_base + '/pair?code=' + out.strip().splitlines()[-1], timeout=5)
            cookie = ''
        except urllib.error.HTTPError as e:
            cookie = e.headers.get('Set-Cookie', '').split(';')[0]
        check(cookie.startswith('korvella_phone='), 'the floor phone is paired')

        def phone(op, call_id):
            return request('POST', phone_base + '/' + op, str(call_id),
                           {'Cookie': cookie, 'Origin': phone_base})[0]

        # ---- the guest page in Chinese
        driver_proc = subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(driver_proc)
        check(wait_for(lambda: request('GET', 'http://127.0.0.1:%d/status' % DRIVER_PORT)[0]
                       == 200, 20), 'chromedriver is up')
        driver.start('zh-CN')
        driver.go(url1)
        check(driver.js('return [innerWidth, innerHeight];') == [360, 780], 'a 360 x 780 viewport')
        check(wait_for(lambda: driver.js('return document.getElementById("room").textContent;')
                       == name1001), 'the page shows the room\'s name')
        check(wait_for(lambda: driver.js('return document.getElementById("conn").className;')
                       == 'conn'), 'the live channel is open')
        buttons = driver.js('return Array.from(document.querySelectorAll(".req"))'
                            '.map(b => b.textContent);')
        check(buttons == ['加冰块', '要纸巾', '送果盘', '调音/话筒', '买单'],
              'one button per request of the setting')
        check(driver.js('return document.getElementById("send").textContent;') == '呼叫',
              'Chinese from the browser\'s language')
        check(driver.js('return document.querySelectorAll(".gloss").length;') == 0,
              'no English beside the requests')

        calls_js = ('return Array.from(document.querySelectorAll("#calls .call")).map(c => '
                    '[c.dataset.id, c.querySelector(".text").textContent, '
                    'c.querySelector(".state").textContent, c.className]);')

        def take(call_id, shown):
            """The floor phone takes the call as a phone does, once its board
            shows it (the board follows the desk's list within its sync step;
            an action on a call it does not have is dropped after the 202)."""
            return wait_for(lambda: phone('take', call_id) == 202 and wait_for(
                lambda: driver.js(calls_js)[0][2] == shown, 1.0), 8, 0.2)

        driver.click('.req')
        first = wait_for(lambda: (driver.js(calls_js) or [None])[0])
        check(bool(first) and first[1] == '加冰块' and re.fullmatch(r'等待中 0:0\d', first[2]),
              'a call: its text and waiting with the time since')
        call_id = first[0] if first else '0'
        check(wait_for(lambda: ('call', 1001, 'guest phone: 加冰块') in history(work, ['call'])),
              'recorded as kind call with the account, marked from a guest\'s phone')
        check(take(call_id, '小王 已接单'), 'the floor phone takes the call; the page shows who')
        check(phone('done', call_id) == 202, 'the floor phone finishes it')
        check(wait_for(lambda: driver.js(calls_js)[0][2] == '已完成', 5), 'the page shows done')
        check(driver.js('return document.querySelectorAll("#calls .call")[0]'
                        '.querySelector(".cancel") === null;'), 'a done call cannot be cancelled')
        check(wait_for(lambda: ('call_taken', 1001, '小王') in history(work)
                       and ('call_done', 1001, '小王') in history(work)),
              'call_taken and call_done name the floor phone')

        # ---- a withdrawal, as text; the box's own withdrawal beside it
        driver.js('document.getElementById("text").value = arguments[0];', '两瓶水<b>冰</b>')
        driver.click('#send')
        check(wait_for(lambda: driver.js(calls_js)[0][1] == '两瓶水<b>冰</b>'),
              'free text is called and shown as text')
        check(driver.js('return document.querySelectorAll("#calls b").length;') == 0,
              'no markup from the network')
        room('service 1001 box')
        check(wait_for(lambda: ('call', 1001, 'box') in history(work, ['call'])),
              'the box calls too')
        room('cancel 1001')
        check(wait_for(lambda: ('call_cancelled', 1001, 'box') in history(work)),
              'the box withdraws its call')
        time.sleep(0.5)
        check(driver.js(calls_js)[0][2].startswith('等待中'),
              'the box\'s withdrawal leaves the guest\'s call')
        driver.click('#calls .call .cancel')
        check(wait_for(lambda: driver.js(calls_js)[0][2] == '已取消', 5),
              'the guest withdraws their call')
        check(wait_for(lambda: ('call_cancelled', 1001, 'guest phone: 两瓶水<b>冰</b>')
                       in history(work)), 'the withdrawal is recorded')

        # ---- the limits: 3 open, 6 accepted in 10 minutes; nothing recorded beyond
        post_js = ('return fetch(location.pathname + "/" + arguments[0], {method: "POST", '
                   'body: JSON.stringify(arguments[1])}).then(r => r.status);')
        statuses = [driver.js(post_js, 'call', {'text': '毛巾 %d' % i}) for i in range(3)]
        check(statuses == [200, 200, 200], 'three open calls are accepted')
        check(driver.js(post_js, 'call', {'text': 'one more'}) == 429, 'a fourth open call: 429')
        ids = [c[0] for c in wait_for(lambda: [c for c in driver.js(calls_js)
                                               if c[2].startswith('等待中')] or None)]
        check(driver.js(post_js, 'cancel', {'id': ids[0]}) == 200, 'a call withdrawn')
        check(driver.js(post_js, 'call', {'text': 'sixth'}) == 200, 'the sixth call in ten minutes')
        check(driver.js(post_js, 'cancel', {'id': ids[1]}) == 200, 'another call withdrawn')
        check(driver.js(post_js, 'call', {'text': 'seventh'}) == 429,
              'a seventh call in ten minutes: 429')
        check(wait_for(lambda: (('call', 1001, 'guest phone: sixth') in history(work, ['call']))),
              'the sixth call is recorded')
        time.sleep(0.5)
        check(not [e for e in history(work, ['call']) if e[2] in ('guest phone: one more',
                                                                   'guest phone: seventh')],
              'refused calls are not recorded')
        driver.click('.req')
        check(wait_for(lambda: '服务员会尽快到来' in driver.js(
            'return document.getElementById("notice").textContent;'), 5),
            'the page says so politely')
        if shots:
            driver.screenshot(os.path.join(shots, 'guest_limit_zh.png'), 780)

        # ---- a closed room
        driver.go(url4)
        closed_js = ('const c = document.getElementById("closed"); '
                     'return c.hidden ? "" : c.textContent;')
        check(wait_for(lambda: driver.js(closed_js) == '包房未开，请联系前台'),
              'a locked room says it is not open')
        check(driver.js('return document.getElementById("ask").hidden;'), 'and offers no call')
        if shots:
            driver.screenshot(os.path.join(shots, 'guest_closed_zh.png'), 780)
        before = len(history(work, ['call']))
        check(driver.js(post_js, 'call', {'text': '加冰块'}) == 409, 'a call from it: 409')
        time.sleep(0.5)
        check(len(history(work, ['call'])) == before
              and not [e for e in history(work, ['call']) if e[1] == 1004],
              'nothing is recorded for the closed room')

        # ---- a revoked card and a replaced one: 404 within 3 s
        r = tool('revoke', '1001')
        t0 = time.monotonic()
        check(r.returncode == 0, 'revoke exits 0')
        check(wait_for(lambda: request('GET', url1)[0] == 404, 3), 'a revoked card: 404 within 3 s')
        print('revocation took %.1f s' % (time.monotonic() - t0))
        if shots:
            driver.go(url1)
            driver.screenshot(os.path.join(shots, 'guest_revoked.png'), 780)
        r = tool('cards', '--out', os.path.join(work, 'again.pdf'), '1004')
        t0 = time.monotonic()
        new4 = read_cards(os.path.join(work, 'again.pdf'), work)[0]
        check(r.returncode == 0 and len(new4) == 1 and new4[0] != url4, 'a new card for 1004')
        check(wait_for(lambda: request('GET', url4)[0] == 404
                       and request('GET', new4[0])[0] == 200, 3),
              'the new card works and the old answers 404 within 3 s')
        print('replacement took %.1f s' % (time.monotonic() - t0))
        driver.quit()

        # ---- English, and the room opening while the page is open
        driver.start('en-US')
        driver.go(new4[0])
        check(wait_for(lambda: driver.js(closed_js)
                       == 'This room is not open; please ask the front desk'),
              'English from the browser\'s language')
        room('open 1004')
        check(wait_for(lambda: driver.js('return document.getElementById("ask").hidden;')
                       is False, 10), 'the page follows the room opening, live')
        check(driver.js('return document.getElementById("send").textContent;') == 'Call',
              'the English button')
        glosses = driver.js('return Array.from(document.querySelectorAll(".req")).map(b => '
                            '[b.firstChild.textContent, b.querySelector(".gloss").textContent]);')
        check(glosses[:2] == [['加冰块', 'Ice'], ['要纸巾', 'Tissues']],
              'the venue\'s requests with the English beside them')
        driver.click('.req')
        row = wait_for(lambda: (driver.js(calls_js) or [None])[0])
        check(bool(row) and re.fullmatch(r'Waiting 0:0\d', row[2]), 'waiting, in English')
        if row:
            check(take(row[0], 'Taken by 小王'), 'taken, in English')
        if shots:
            time.sleep(1.2)
            driver.screenshot(os.path.join(shots, 'guest_en.png'), 780)
        driver.quit()
    finally:
        driver.quit()
        stop_all(procs)
    print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
