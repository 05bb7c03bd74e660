#!/usr/bin/env python3
"""The layers of src/ and the includes each may make.

Every folder of src/ (and each machine under platform/) is one layer. Includes point down only,
so that a layer can be read, tested and reused with what lies below it alone:

  shell -> player -> video, sound -> movie -> base -> platform (the machine's interfaces)
  codec (the tools' movie making) sits beside shell, on player
  host, sim, web: the machines, each built on the interfaces alone; the simulated machine keeps
  real files in a temporary directory and so builds on the host's files

Programs, tests, benchmarks and fuzz targets (apps/, tests/, bench/, fuzz/) stand on top and
choose a machine; they are not checked.

Usage:
  tools/layers.py check         every include in src/ against the allowed arrows; lists each
                                one that breaks them and exits 1
  tools/layers.py graph [DOT]   the layer graph as the includes draw it, apps/ included: one
                                line per arrow with its number of includes, and with DOT a
                                Graphviz file of it too
"""

import re
import sys
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ("src", "apps")

# What each layer may include besides itself.
BELOW = {
    "platform": set(),
    "base": {"platform"},
    "movie": {"base", "platform"},
    "video": {"movie", "base", "platform"},
    "sound": {"movie", "base", "platform"},
    "player": {"video", "sound", "movie", "base", "platform"},
    "shell": {"player", "video", "sound", "movie", "base", "platform"},
    "codec": {"player", "video", "sound", "movie", "base", "platform"},
    "host": {"platform"},
    "sim": {"platform"},
    "web": {"platform"},
}
# The host's files, which the simulated machine's own files are made of: the one place below
# the programs where a machine builds on another.
SIM_MAY_USE_FROM_HOST = {"platform/host/posix_files.h", "platform/host/dos_names.h"}
MACHINES = ("host", "sim", "web")

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def layer_of_path(path):
    """The layer an included name ("movie/play_list.h") or a file under src/ belongs to."""
    parts = Path(path).parts
    if not parts or parts[0] not in BELOW:
        return None
    if parts[0] == "platform" and len(parts) > 2 and parts[1] in MACHINES:
        return parts[1]
    return parts[0]


def layer_of_file(file):
    relative = file.relative_to(ROOT)
    if relative.parts[0] == "apps":
        return "apps/" + relative.parts[1] if len(relative.parts) > 2 else "apps"
    return layer_of_path(Path(*relative.parts[1:]))


def includes():
    """(file, line number, included name, its layer) for every include of a layer's header."""
    for top in SOURCES:
        for file in sorted((ROOT / top).rglob("*")):
            if file.suffix not in (".h", ".cpp") or not file.is_file():
                continue
            with open(file, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if match:
                        yield file, number, match.group(1), layer_of_path(match.group(1))


def broken_arrow(file, name, target):
    """Why this include breaks the layering, or None when it keeps to it."""
    source = layer_of_file(file)
    if source is None or source.startswith("apps"):
        return None
    if target is None:
        # A name relative to the including file would slip past the layers unseen.
        if (file.parent / name).is_file():
            return f"names {name} relative to its own folder; name it from src/"
        return None
    if target == source or target in BELOW[source]:
        return None
    if source == "sim" and name in SIM_MAY_USE_FROM_HOST:
        return None
    allowed = ", ".join(sorted(BELOW[source])) or "nothing but itself"
    if source == "sim":
        allowed += " and the host's files"
    return f"{source} may not include {name} ({source} may include {allowed})"


def check():
    faults = []
    for file, number, name, target in includes():
        if file.relative_to(ROOT).parts[0] != "src":
            continue
        why = broken_arrow(file, name, target)
        if why:
            faults.append(f"{file.relative_to(ROOT)}:{number}: {why}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"layers: {len(faults)} include(s) against the layers' arrows (see tools/layers.py)")
        return 1
    return 0


def graph(dot_path):
    arrows = Counter()
    faults = set()
    for file, _, name, target in includes():
        source = layer_of_file(file)
        if source is None or target is None or target == source:
            continue
        arrows[(source, target)] += 1
        if broken_arrow(file, name, target):
            faults.add((source, target))
    for (source, target), count in sorted(arrows.items()):
        mark = "   AGAINST THE LAYERS" if (source, target) in faults else ""
        print(f"{source:14} -> {target:10} {count:4} includes{mark}")
    if dot_path:
        lines = ["digraph layers {", "  rankdir=TB;", "  node [shape=box];"]
        for (source, target), count in sorted(arrows.items()):
            style = ' color=red fontcolor=red' if (source, target) in faults else ""
            lines.append(f'  "{source}" -> "{target}" [label="{count}"{style}];')
        lines.append("}")
        Path(dot_path).write_text("\n".join(lines) + "\n", encoding="utf-8")
    return 1 if faults else 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "check" and len(argv) == 2:
        return check()
    if len(argv) >= 2 and argv[1] == "graph" and len(argv) <= 3:
        return graph(argv[2] if len(argv) == 3 else None)
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
