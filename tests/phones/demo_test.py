#!/usr/bin/env python3
"""The demo (what ./run.sh starts after building), without a display: it
prints the demo venue's pairing link and writes the board's picture and,
beside it, a paired phone's page at 360 x 780 with the demo's live calls,
the guests' cards (PDF) and a guest's page with a taken call; nothing it
started stays behind. Its working directory and pictures go to a
temporary directory.

Run as root (the demo makes its own sandbox): python3 demo_test.py BUILD_DIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from webdriver import check, failures  # noqa: E402


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    if head[:8] != b'\x89PNG\r\n\x1a\n':
        return None
    return struct.unpack('>II', head[16:24])


def file_head(path, n):
    try:
        with open(path, 'rb') as f:
            return f.read(n)
    except OSError:
        return b''


def left_behind(work):
    """Processes still running in the demo's directory or with the phone's
    or the guest page's browser profile."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            cwd = os.readlink('/proc/%s/cwd' % pid)
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                cmdline = f.read().decode('utf-8', 'replace')
        except OSError:
            continue
        if cwd.startswith(work) or re.search(r'user-data-dir=/tmp/korvella-(phone|guest)',
                                             cmdline):
            found.append(pid)
    return found


def main():
    build = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix='demotest')
    shots = os.path.join(work, 'shots')
    # The window's picture early: the phone's and the guest's pictures are
    # waited for, however long they take on a loaded machine.
    env = dict(os.environ, KORVELLA_BUILD_DIR=build, KORVELLA_DEMO_DIR=os.path.join(work, 'demo'),
               KORVELLA_SCREENSHOT_DIR=shots, KORVELLA_SCREENSHOT_DELAY='5000')
    env.pop('DISPLAY', None)
    run = subprocess.run([os.path.join(here, '..', '..', 'scripts', 'demo.sh')], env=env,
                         capture_output=True, text=True, timeout=150)
    out = run.stdout + run.stderr
    print(out)
    check(run.returncode == 0, 'the demo ends well after its screenshot')
    check(re.search(r'http://10\.213\.7\.1:8686/pair\?code=[a-z0-9]{12,}', out) is not None,
          'the pairing link of the demo venue is printed')
    phone = os.path.join(shots, 'phone.png')
    check(phone in out, "the phone picture's path is printed")
    check(png_size(phone) == (360, 780), 'the phone picture is a 360 x 780 PNG')
    calls = re.search(r"phone's page \((\d+) live calls\)", out)
    check(calls is not None and int(calls.group(1)) >= 1, 'it shows live calls')
    check(png_size(os.path.join(shots, 'korvella.png')) is not None, "the board's picture beside it")
    guest = os.path.join(shots, 'guest.png')
    check(png_size(guest) == (360, 780) and 'a call taken' in out,
          "a guest's page with a call taken, 360 x 780")
    check(file_head(os.path.join(shots, 'guest-cards.pdf'), 5) == b'%PDF-',
          'the guest cards as a PDF')
    check(not left_behind(work), 'nothing of it keeps running')
    shutil.rmtree(work, ignore_errors=True)
    print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
