"""What the browser tests, the phone benchmarks and the demo's phone picture
share: a headless Chromium driven through chromedriver's WebDriver HTTP
interface, the network namespace to run in, waiting on a condition and the
checks' tally.

Scripts elsewhere in the checkout put this folder on sys.path relative to
their own file, so they run from a clean checkout without installing it.
"""
import base64
import ctypes
import json
import os
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

CLONE_NEWNET = 0x40000000
# What failed, in the order checked.
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def wait_for(pred, timeout=10.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(step)
    return pred()


def enter_namespace(name):
    """Moves this process (and whatever it starts later) into the named
    network namespace."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open('/run/netns/' + name, os.O_RDONLY)
    if libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), 'setns ' + name)
    os.close(fd)


def served(url):
    """Whether url answers 200."""
    try:
        with urllib.request.urlopen(url, timeout=2) as r:
            return r.status == 200
    except OSError:
        return False


class NoRedirect(urllib.request.HTTPRedirectHandler):
    """Leaves a redirect to the caller (as an HTTPError), with its cookie."""

    def redirect_request(self, *args, **kwargs):
        return None


def stop_all(procs, seconds=5):
    """Ends the processes started, the last first: each is asked to end
    and killed when it has not after seconds."""
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(seconds)
            except subprocess.TimeoutExpired:
                p.kill()


class Driver:
    """The WebDriver HTTP interface of chromedriver."""

    def __init__(self, port):
        self.base = 'http://127.0.0.1:%d' % port
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return json.loads(r.read() or b'{}').get('value')
        except urllib.error.HTTPError as e:
            raise RuntimeError('%s %s: %s' % (method, path, e.read()[:500]))

    def start(self, language, width=360, height=780, profile=None):
        """A browser in language with a width x height viewport (narrower
        than 600 CSS pixels: a phone's), its profile in profile (a new
        temporary directory when None)."""
        if profile is None:
            profile = tempfile.mkdtemp(prefix='chromium')
        caps = {'capabilities': {'alwaysMatch': {
            'browserName': 'chrome',
            'goog:chromeOptions': {
                'binary': '/usr/bin/chromium',
                'args': ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
                         '--no-first-run', '--disable-background-networking',
                         '--disable-component-update', '--disable-sync',
                         '--user-data-dir=' + profile, '--lang=' + language,
                         '--window-size=%d,%d' % (width, height)],
                'prefs': {'intl.accept_languages': language},
            }}}}
        self.session = self.call('POST', '/session', caps)['sessionId']
        self.call('POST', self.s('/goog/cdp/execute'), {
            'cmd': 'Emulation.setDeviceMetricsOverride',
            'params': {'width': width, 'height': height, 'deviceScaleFactor': 1,
                       'mobile': width < 600}})

    def s(self, path):
        return '/session/%s%s' % (self.session, path)

    def go(self, url):
        self.call('POST', self.s('/url'), {'url': url})

    def js(self, script, *args):
        return self.call('POST', self.s('/execute/sync'), {'script': script, 'args': list(args)})

    def click(self, css):
        el = self.call('POST', self.s('/element'), {'using': 'css selector', 'value': css})
        element = list(el.values())[0]
        self.call('POST', self.s('/element/%s/click' % element), {})

    def screenshot(self, path, min_height=None):
        """The viewport as a PNG; with min_height, the page's body is made at
        least that tall first (a short page then fills a phone's screen)."""
        if min_height:
            self.js('document.body.style.minHeight = "%dpx";' % min_height)
        png = base64.b64decode(self.call('GET', self.s('/screenshot')))
        with open(path, 'wb') as f:
            f.write(png)

    def quit(self):
        if self.session:
            try:
                self.call('DELETE', self.s(''))
            except Exception:
                pass
            self.session = None
