"""Another mDNS stack for the hub's discovery tests, over python3-zeroconf.

  zeroconf_peer.py watch SERVICE_TYPE SECONDS GOODBYES
      prints one JSON line for every instance of the type it resolves (name,
      IPv4 addresses, port, host, TXT) and every goodbye; ends after SECONDS
      or once GOODBYES goodbyes were heard.
  zeroconf_peer.py announce SPEC_FILE READY_FILE STOP_FILE
      registers the services the JSON spec lists ({"type", "name", "port",
      "server", "addresses", "txt"} each), writes READY_FILE, and unregisters
      them once STOP_FILE exists (at most a minute later).
"""

import ipaddress
import json
import os
import socket
import sys
import threading
import time

import zeroconf._core
from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

# The application's service type is longer than the 15 bytes zeroconf's
# registration allows (its browser and resolver take it); that name check is
# the only place that refuses it.
zeroconf._core.instance_name_from_service_info = lambda info: info.name[: -len(info.type) - 1]


def watch(service_type, seconds, goodbyes):
    zc = Zeroconf()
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
        elif state_change is ServiceStateChange.Removed:
            print(json.dumps({"goodbye": name}), flush=True)
            gone.append(name)

    ServiceBrowser(zc, service_type, handlers=[changed])
    end = time.monotonic() + seconds
    while time.monotonic() < end and len(gone) < goodbyes:
        time.sleep(0.05)
    zc.close()


def announce(spec_file, ready_file, stop_file):
    with open(spec_file, encoding="utf-8") as spec:
        services = json.load(spec)
    zc = Zeroconf(ip_version=IPVersion.All)
    infos = []
    for service in services:
        info = ServiceInfo(service["type"], service["name"] + "." + service["type"],
                           addresses=[ipaddress.ip_address(a).packed for a in service["addresses"]],
                           port=service["port"], properties=service["txt"], server=service["server"])
        zc.register_service(info, allow_name_change=False)
        infos.append(info)
    with open(ready_file, "w", encoding="utf-8") as ready:
        ready.write("ready")
    end = time.monotonic() + 60
    while time.monotonic() < end and not os.path.exists(stop_file):
        time.sleep(0.05)
    for info in infos:
        zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    if sys.argv[1] == "watch":
        watch(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]))
    else:
        announce(sys.argv[2], sys.argv[3], sys.argv[4])
