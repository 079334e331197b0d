#!/usr/bin/env python3
"""Holds as many connections to the desk's phone port as it will take.

phoneflood.py HOST PORT SECONDS ADDRESS...

From each source ADDRESS it keeps 16 connections open (the phone service's
limit per address), opening a new one whenever one is closed (the service
closes a connection that brought no token after 10 s), for SECONDS, then
closes them all. Bounded: at most 16 per address, 2,000 in all, and the time
given. Prints the most it held at once.
"""
import selectors
import socket
import sys
import time

PER_ADDRESS = 16
MAX_TOTAL = 2000


def main():
    host, port, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    addresses = sys.argv[4:]
    sel = selectors.DefaultSelector()
    open_by_addr = {a: 0 for a in addresses}
    held = 0
    most = 0
    end = time.monotonic() + min(seconds, 600)

    def connect(addr):
        nonlocal held
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        try:
            s.bind((addr, 0))
            s.connect_ex((host, port))
        except OSError:
            s.close()
            return False
        sel.register(s, selectors.EVENT_READ, addr)
        open_by_addr[addr] += 1
        held += 1
        return True

    while time.monotonic() < end:
        for addr in addresses:
            while open_by_addr[addr] < PER_ADDRESS and held < MAX_TOTAL:
                if not connect(addr):
                    break
        most = max(most, held)
        for key, _ in sel.select(timeout=0.2):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except OSError:
                data = b''
            if not data:
                sel.unregister(s)
                s.close()
                open_by_addr[key.data] -= 1
                held -= 1
    for key in list(sel.get_map().values()):
        key.fileobj.close()
    print(most)


if __name__ == '__main__':
    main()
