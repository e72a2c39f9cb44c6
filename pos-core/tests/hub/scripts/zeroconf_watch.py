"""Watches one mDNS service type with python3-zeroconf and prints, one line
each, every instance it resolves (name, IPv4 addresses, TXT) and every one
that says goodbye. Ends after `seconds` or once `goodbyes` were seen.

usage: zeroconf_watch.py SERVICE_TYPE SECONDS GOODBYES
"""

import json
import socket
import sys
import threading
import time

from zeroconf import ServiceBrowser, ServiceStateChange, Zeroconf


def main():
    service_type, seconds, goodbyes = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    zc = Zeroconf()
    seen = threading.Event()
    gone = []

    def changed(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Added:
            info = zeroconf.get_service_info(service_type, name, timeout=3000)
            if info is None:
                print(json.dumps({"unresolved": name}), flush=True)
                return
            txt = {k.decode(): (v.decode() if v is not None else None) for k, v in info.properties.items()}
            addresses = [socket.inet_ntoa(a) for a in info.addresses if len(a) == 4]
            print(json.dumps({"resolved": name, "addresses": addresses, "port": info.port,
                              "server": info.server, "txt": txt}, sort_keys=True), flush=True)
            seen.set()
        elif state_change is ServiceStateChange.Removed:
            print(json.dumps({"goodbye": name}), flush=True)
            gone.append(name)

    ServiceBrowser(zc, service_type, handlers=[changed])
    end = time.monotonic() + seconds
    while time.monotonic() < end and len(gone) < goodbyes:
        time.sleep(0.05)
    zc.close()


if __name__ == "__main__":
    main()
