#!/usr/bin/env python3
"""Holds the tree to docs/architecture.md: includes go down the layers, and only platform/ knows the host."""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).parents[1]

# Lowest first. A folder belongs to the longest entry that it starts with; a '*' gives each folder a layer of its own.
LAYERS = ["platform", "kernel", "net/if", "net/inet", "ax25", "net/if/*", "net/transport/tcp", "net/transport/udp",
          "net/rip", "net/transport/sock", "net/transport/dns", "net/if/decode", "console", "apps/common", "apps/*",
          "mail/spool", "mail/smtp", "mail/pop", "mail/mailbox", "station"]


def rank(folder):
    matches = [layer for layer in LAYERS if (folder + "/").startswith(layer.replace("*", "") + "/" * ("*" not in layer))
               and ("*" not in layer or folder != layer[:-2])]
    return LAYERS.index(max(matches, key=len))


def fault(folder, included):
    if folder in (included, "station"):
        return None
    if included.endswith("/cmd"):
        return "only station/ includes a cmd folder"
    if included == "station" or (not folder.endswith("/cmd") and rank(included) > rank(folder)):
        return "it lies above"
    return None


def cycle(edges, path):
    for folder in edges.get(path[-1], ()):
        if found := [*path, folder] if folder == path[0] else folder not in path and cycle(edges, [*path, folder]):
            return found
    return None


def main():
    faults = []
    peers = {}  # includes within a layer, the only place where a cycle could still be
    for top in sorted({layer.split("/")[0] for layer in LAYERS}):
        for path in sorted(p for p in (ROOT / top).rglob("*") if p.suffix in (".h", ".cpp")):
            name = path.relative_to(ROOT)
            folder = str(name.parent)
            for bracket, header in re.findall(r'^#include ([<"])(.*)[>"]', path.read_text(), re.MULTILINE):
                included = str(Path(header).parent)
                if bracket == "<":
                    why = top != "platform" and header.endswith(".h") and "only platform/ calls the host"
                elif not (why := fault(folder, included)) and included != folder and rank(included) == rank(folder):
                    peers.setdefault(folder, set()).add(included)
                if why:
                    faults.append(f"{name}: includes {header}, but {why}")
    faults += ["include cycle: " + " -> ".join(found) for folder in peers if (found := cycle(peers, [folder]))]
    sys.exit("\n".join(faults) or None)


main()
