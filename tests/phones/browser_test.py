#!/usr/bin/env python3
"""The phone page in a real browser: the manager on the front desk of the
network sandbox, the simulated rooms and a headless Chromium (driven through
chromedriver's WebDriver HTTP interface) on the STB host. The phone pairs,
receives a call, takes it, finishes it and sees it leave; the desk records
who took it. A phone over its budget of actions is told and comes back; the
fire alarm takes the screen until acknowledged (in Chinese and English). With PHONE_SCREENSHOTS=DIR it also saves the page at 360 x 780
in Chinese and in English.

Run inside scripts/sandbox: python3 browser_test.py BUILD_DIR
"""
import json
import os
import pty
import termios
import tty
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from webdriver import Driver, check, enter_namespace, failures, stop_all, wait_for  # noqa: E402

DRIVER_PORT = 9515

# Installed before the page's own script: records the vibration patterns
# and counts the tones the page makes.
WATCH_JS = '''
window.vibrations = [];
navigator.vibrate = function (p) { window.vibrations.push(p); return true; };
window.tones = 0;
const Ctx = window.AudioContext || window.webkitAudioContext;
if (Ctx) {
  const make = Ctx.prototype.createOscillator;
  Ctx.prototype.createOscillator = function () { window.tones++; return make.call(this); };
}
'''

LAYER_JS = '''
const l = document.getElementById("fire-layer");
if (l.hidden) return null;
const r = l.getBoundingClientRect(), cs = getComputedStyle(l);
return {w: r.width, h: r.height, top: r.top, left: r.left,
        title: document.getElementById("fire-title").textContent,
        time: document.getElementById("fire-time").textContent,
        ack: document.getElementById("fire-ack").textContent,
        instructions: document.getElementById("fire-instructions").textContent,
        timing: cs.animationTimingFunction, duration: cs.animationDuration,
        top_element: document.elementFromPoint(180, 100).closest("#fire-layer") !== null};
'''


def history_kinds(workdir):
    path = os.path.join(workdir, 'config', 'history.db')
    if not os.path.exists(path):
        return []
    try:
        db = sqlite3.connect('file:%s?mode=ro' % path, uri=True, timeout=1)
        rows = db.execute('SELECT kind, detail FROM events ORDER BY id').fetchall()
        db.close()
        return rows
    except sqlite3.Error:
        return []


def main():
    build = os.path.abspath(sys.argv[1])
    stb_ns = os.environ['KORVELLA_NETNS_STB']
    desk = os.environ['KORVELLA_DESK_ADDR']
    shots = os.environ.get('PHONE_SCREENSHOTS')
    work = tempfile.mkdtemp(prefix='phonetest')
    os.makedirs(os.path.join(work, 'config'))
    # The fire-alarm panel on a serial line: a pseudo-terminal.
    panel, line = pty.openpty()
    tty.setraw(line)
    os.set_blocking(panel, False)
    with open(os.path.join(work, 'config', 'korvella.conf'), 'w') as f:
        json.dump({'korvellaConfig': {'phoneEscalateSeconds': '2',
                                      'serialPort': os.ttyname(line)}}, f)
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen', QT_QUICK_BACKEND='software',
               KORVELLA_NO_SPEECH='1')
    procs = []
    driver = Driver(DRIVER_PORT)
    try:
        manager = subprocess.Popen([os.path.join(build, 'korvella')], cwd=work, env=env)
        procs.append(manager)
        phones_tool = os.path.join(build, 'tools', 'phones', 'korvella-phones')

        def pair(name):
            out = subprocess.run([phones_tool, 'pair', '--name', name], cwd=work, check=True,
                                 capture_output=True, text=True).stdout
            return out.strip().splitlines()[-1]

        # From here on this process and what it starts live on the STB host.
        enter_namespace(stb_ns)
        sim = subprocess.Popen([os.path.join(build, 'tools', 'stbsim', 'korvella-stbsim'),
                                '--rooms', '4', '--report-ms', '1000'],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
        procs.append(sim)
        base = 'http://%s:8686' % desk

        def status(url):
            try:
                with urllib.request.urlopen(url, timeout=5) as r:
                    return r.status, r.read().decode('utf-8', 'replace')
            except urllib.error.HTTPError as e:
                return e.code, e.read().decode('utf-8', 'replace')
            except OSError:
                return 0, ''

        check(wait_for(lambda: status(base + '/phone.js')[0] == 200, 20), 'the phone service answers')
        code, body = status(base + '/')
        check(code == 401 and '808' not in body, 'the page without a token: 401, no venue data')
        check(status(base + '/pair?code=nosuchcode')[0] == 403, 'an unknown code: 403')

        driver_proc = subprocess.Popen(['chromedriver', '--port=%d' % DRIVER_PORT],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(driver_proc)
        check(wait_for(lambda: status('http://127.0.0.1:%d/status' % DRIVER_PORT)[0] == 200, 20),
              'chromedriver is up')

        def watch():
            driver.call('POST', driver.s('/goog/cdp/execute'), {
                'cmd': 'Page.addScriptToEvaluateOnNewDocument', 'params': {'source': WATCH_JS}})

        driver.start('zh-CN')
        watch()
        driver.go(base + '/pair?code=' + pair('小王'))
        check(driver.js('return location.pathname;') == '/', 'pairing leads to the page')
        check(wait_for(lambda: driver.js(
            'return document.getElementById("conn").dataset.state;') == 'live'),
            'the live channel is open')
        check(wait_for(lambda: '小王' in driver.js(
            'return document.getElementById("me").textContent;')), 'the page knows its phone')
        check(driver.js('return document.cookie;') == '', 'the token cookie is HttpOnly')
        check(driver.js('return [innerWidth, innerHeight];') == [360, 780], 'a 360 x 780 viewport')

        sim.stdin.write('service 1001 两瓶水<b>冰</b>\n')
        sim.stdin.flush()
        row = wait_for(lambda: driver.js(
            'const r = document.querySelector(".call"); return r && '
            '[r.querySelector(".room").textContent, r.querySelector(".text").textContent];'))
        check(bool(row) and row[1] == '两瓶水<b>冰</b>', 'the call arrives, its text as plain text')
        check(driver.js('return document.querySelectorAll(".call b").length;') == 0,
              'no markup from the network')
        if shots:
            sim.stdin.write('service 1003 加一打啤酒\n')
            sim.stdin.flush()
            wait_for(lambda: driver.js('return document.querySelectorAll(".call").length;') == 2)
            driver.click('.call:last-child .take')
            time.sleep(1.5)  # the waiting times count up for the picture
            driver.screenshot(os.path.join(shots, 'phone_zh.png'), 780)
            driver.click('#tab-rooms')
            driver.screenshot(os.path.join(shots, 'phone_rooms_zh.png'), 780)
            driver.click('#tab-calls')

        driver.click('.call .take')
        check(wait_for(lambda: driver.js(
            'const r = document.querySelector(".call"); return r && !!r.querySelector(".done") '
            '&& r.querySelector(".who").textContent;') or '', 10) .find('小王') >= 0,
            'taken: the taker is shown and gets Done')
        check(wait_for(lambda: any(k == 'call_taken' and d == '小王' for k, d in history_kinds(work)),
                       10), 'the desk records call_taken with the phone')
        driver.click('.call .done')
        check(wait_for(lambda: driver.js(
            'return document.querySelectorAll(".call[data-id]").length;') == (1 if shots else 0)),
            'done: the call leaves the page')
        kinds = wait_for(lambda: [k for k, _ in history_kinds(work) if k in ('call_done', 'call_read')]
                         if len([k for k, _ in history_kinds(work)
                                 if k in ('call_done', 'call_read')]) >= 2 else None, 10) or []
        check('call_done' in kinds and 'call_read' in kinds,
              'the desk records call_done and the call is read there')

        # A call nobody takes turns red; withdrawn by the room, it leaves.
        rooms_js = ('return Array.from(document.querySelectorAll("%s .room"))'
                    '.map(e => e.textContent).join(",");')
        sim.stdin.write('service 1002 毛巾\n')
        sim.stdin.flush()
        check(wait_for(lambda: 'A102' in driver.js(rooms_js % '.call')), 'a second call arrives')
        check(wait_for(lambda: 'A102' in driver.js(rooms_js % '.call.escalated'), 5),
              'a call nobody takes turns red after the escalation time')
        sim.stdin.write('cancel 1002\n')
        sim.stdin.flush()
        check(wait_for(lambda: 'A102' not in driver.js(rooms_js % '.call'), 3),
              'a withdrawn call leaves the page')

        # The channel breaks (as when the Wi-Fi drops): the page shows that
        # it is reconnecting, comes back by itself and catches up on a call
        # that came meanwhile.
        driver.js('window.connStates = []; const c = document.getElementById("conn");'
                  'new MutationObserver(() => connStates.push(c.dataset.state))'
                  '.observe(c, {attributes: true, attributeFilter: ["data-state"]});')
        sim.stdin.write('service 1004 纸巾\n')
        sim.stdin.flush()
        subprocess.run(['ip', 'netns', 'exec', os.environ['KORVELLA_NETNS_DESK'], 'ss', '-K',
                        '-t', '(', 'sport', '=', ':8686', ')'], check=True, capture_output=True)
        check(wait_for(lambda: 'reconnecting' in driver.js('return connStates;'), 5),
              'a broken channel shows "reconnecting"')
        check(wait_for(lambda: driver.js('return document.getElementById("conn").dataset.state;')
                       == 'live' and 'A104' in driver.js(rooms_js % '.call'), 10),
              'the page reconnects and catches up')

        # A phone sending more than its budget of actions (each tap sent a
        # hundred times) is closed and told; it comes back by itself.
        driver.js('const send = WebSocket.prototype.send;'
                  'window.restoreSend = () => { WebSocket.prototype.send = send; };'
                  'WebSocket.prototype.send = function (d) {'
                  '  for (let i = 0; i < 100; i++) send.call(this, d); };')
        driver.click('.call .take')
        check(wait_for(lambda: not driver.js('return document.getElementById("notice").hidden;'), 5)
              and '操作过多' in driver.js('return document.getElementById("notice").textContent;'),
              'a phone over its budget is told why it was disconnected')
        driver.js('restoreSend();')
        if shots:
            driver.screenshot(os.path.join(shots, 'phone_budget_zh.png'), 780)
        check(wait_for(lambda: driver.js('return document.getElementById("conn").dataset.state;')
                       == 'live', 15), 'and comes back after a pause')

        # A fire alarm from the panel: a flashing red layer over the whole
        # screen with its time, a vibration and a tone again and again until
        # acknowledged on this phone; then a red bar while it lasts. A new
        # alarm shows in full again.
        fire_js = ('const f = document.getElementById("fire");'
                   'return f.hidden ? "" : f.textContent;')

        def raise_alarm(code):
            os.write(panel, code)
            return True
        bar = wait_for(lambda: raise_alarm(b'\xff') and driver.js(fire_js), 10, 0.5)
        check(bool(bar) and ':' in bar, 'a fire alarm shows a red bar with its time')
        layer = wait_for(lambda: driver.js(LAYER_JS), 5)
        check(bool(layer) and layer['w'] >= 360 and layer['h'] >= 780 and layer['top'] <= 0
              and layer['left'] <= 0 and layer['top_element'],
              'the alarm covers the whole screen, over everything')
        check(bool(layer) and layer['title'] == '火警' and layer['ack'] == '知道了'
              and layer['time'].startswith('发布时间') and ':' in layer['time'],
              'titled 火警, with the time raised and 知道了')
        check(bool(layer) and layer['timing'].startswith('steps(')
              and float(layer['duration'].rstrip('s')) >= 1.0,
              'it flashes in steps, two a second at most')
        sounded = wait_for(lambda: len([v for v in driver.js('return vibrations;') if v != 0
                                        and isinstance(v, list) and sum(v) >= 3000]) >= 2
                           and driver.js('return tones;') >= 8, 12)
        check(bool(sounded), 'a strong vibration and a tone, repeated')
        if shots and layer:
            driver.screenshot(os.path.join(shots, 'phone_fire_zh.png'), 780)
            # The layer with where from and the venue's instructions (sample
            # text for the picture: this desk does not set them).
            driver.js('document.getElementById("fire-source").textContent = "来源：火警主机";'
                      'document.getElementById("fire-source").hidden = false;'
                      'const i = document.getElementById("fire-instructions");'
                      'i.textContent = "引导客人从最近的安全出口撤离，不要乘坐电梯。"; i.hidden = false;')
            driver.screenshot(os.path.join(shots, 'phone_fire_text_zh.png'), 780)
        driver.click('#fire-ack')
        check(driver.js('return document.getElementById("fire-layer").hidden;')
              and bool(driver.js(fire_js)), 'acknowledged: the layer goes, the red bar stays')
        acked_at = len(driver.js('return vibrations;'))
        check(driver.js('return vibrations[vibrations.length - 1];') == 0,
              'acknowledged: the vibration stops')
        if shots:
            driver.screenshot(os.path.join(shots, 'phone_fire_acked_zh.png'), 780)
        check(wait_for(lambda: raise_alarm(b'\xcc') and not driver.js(fire_js), 10, 0.5),
              'the bar goes when the alarm ends')
        check(wait_for(lambda: raise_alarm(b'\xff') and driver.js(LAYER_JS), 10, 0.5),
              'a new alarm shows in full again')
        since_ack = driver.js('return vibrations;')[acked_at:]
        check(len(since_ack) >= 1 and all(v == 0 for v in since_ack[:-1])
              and isinstance(since_ack[-1], list),
              'nothing sounded between the acknowledgement and the new alarm')
        check(wait_for(lambda: raise_alarm(b'\xcc') and not driver.js(fire_js)
                       and not driver.js(LAYER_JS), 10, 0.5),
              'the layer goes when the alarm ends')

        # Revoked: the channel closes and the page says to pair again.
        subprocess.run([phones_tool, 'revoke', '小王'], cwd=work, check=True, capture_output=True)
        t0 = time.monotonic()
        check(wait_for(lambda: not driver.js('return document.getElementById("unpaired").hidden;'),
                       6), 'a revoked phone is told to pair again')
        print('revocation reached the page in %.1f s' % (time.monotonic() - t0))
        driver.quit()

        # In English: the alarm's layer reads FIRE and Acknowledge.
        driver.start('en-US')
        watch()
        driver.go(base + '/pair?code=' + pair('Amy'))
        check(wait_for(lambda: driver.js(
            'return document.getElementById("conn").dataset.state;') == 'live'),
            'the English page is live')
        if shots:
            wait_for(lambda: driver.js('return document.querySelectorAll(".call").length;') >= 1)
            time.sleep(1.5)
            driver.screenshot(os.path.join(shots, 'phone_en.png'), 780)
            driver.click('#tab-rooms')
            driver.screenshot(os.path.join(shots, 'phone_rooms_en.png'), 780)
            driver.click('#tab-calls')
        layer = wait_for(lambda: raise_alarm(b'\xff') and driver.js(LAYER_JS), 10, 0.5)
        check(bool(layer) and layer['title'] == 'FIRE' and layer['ack'] == 'Acknowledge'
              and layer['time'].startswith('Raised at'), 'in English: FIRE, Raised at, Acknowledge')
        check(bool(layer) and layer['instructions'] == 'Guide guests to the nearest exit',
              'in English: the default instructions in English')
        if shots and layer:
            driver.screenshot(os.path.join(shots, 'phone_fire_en.png'), 780)
            # And on a desk's screen.
            driver.call('POST', driver.s('/goog/cdp/execute'), {
                'cmd': 'Emulation.setDeviceMetricsOverride',
                'params': {'width': 1280, 'height': 800, 'deviceScaleFactor': 1, 'mobile': False}})
            driver.screenshot(os.path.join(shots, 'phone_fire_en_desktop.png'))
        check(wait_for(lambda: raise_alarm(b'\xcc') and not driver.js(LAYER_JS), 10, 0.5),
              'in English: the layer goes when the alarm ends')
        driver.quit()
    finally:
        driver.quit()
        stop_all(procs)
    print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
