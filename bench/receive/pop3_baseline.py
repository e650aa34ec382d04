#!/usr/bin/python3
"""The yardstick for receiving: a bare Python poplib loop, STAT and RETR of every message.

    /usr/bin/python3 bench/receive/pop3_baseline.py --port PORT [--host 127.0.0.1]
        [--user joe] [--password secret]

Times one session from the connect to the answer of QUIT, fetching every message the
mailbox holds into memory and keeping none, and prints one line:

    N messages, B bytes in S s

bench_receive runs it beside each check, against the same dovecot mailbox.
"""

import argparse
import poplib
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", default="joe")
    parser.add_argument("--password", default="secret")
    args = parser.parse_args()

    start = time.perf_counter()
    pop = poplib.POP3(args.host, args.port, timeout=600)
    pop.user(args.user)
    pop.pass_(args.password)
    count, _ = pop.stat()
    received = 0
    for n in range(1, count + 1):
        _, lines, octets = pop.retr(n)
        received += octets
    pop.quit()
    seconds = time.perf_counter() - start
    print("%d messages, %d bytes in %.6f s" % (count, received, seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
