#!/usr/bin/env python3
"""Checks the floors of src/: every #include "..." of the project's own
headers must keep to the rules below (docs/development.md, "Floors").

  base/                    includes only base/
  console/                 includes only base/ and console/
  oauth/ (all of it)       never includes token/ or settings/
  oauth/'s own files       (the shared vocabulary) include none of its folders
  oauth/exchange/          never includes oauth/listener/, nor the other way
  oauth/flow/              may include the exchange and the listener; neither includes it
  settings/file/           never includes settings/questions/, nor the other way
  the entry points' run    (run_tool.h) is included by main_*.cpp only

Usage: check-layers.py [SOURCE-DIR]   (exit status 1 when an include breaks a
floor; each is named as FILE:LINE: includes HEADER: RULE)
       check-layers.py --self-test      (a tree that breaks each rule once)"""
import pathlib
import re
import sys
import tempfile

# A rule: the folder of the including file (a path under src/ with its
# trailing slash, for every file below it; with "*" after the slash, for the
# files directly in it), the folders it may include (None: any), those it may
# not, and why.
RULES = [
    ("base/", ["base/"], [], "base is the ground floor"),
    ("console/", ["base/", "console/"], [], "console stands on base alone"),
    ("oauth/", None, ["token/", "settings/"], "oauth never includes token or settings"),
    ("oauth/exchange/", None, ["oauth/listener/"], "the exchange and the listener never include each other"),
    ("oauth/listener/", None, ["oauth/exchange/"], "the exchange and the listener never include each other"),
    ("oauth/*", None, ["oauth/exchange/", "oauth/flow/", "oauth/listener/"],
     "oauth's own files are the vocabulary that its folders share"),
    ("oauth/exchange/", None, ["oauth/flow/"], "the flow stands on the exchange and the listener"),
    ("oauth/listener/", None, ["oauth/flow/"], "the flow stands on the exchange and the listener"),
    ("settings/file/", None, ["settings/questions/"],
     "the settings file and the questions never include each other"),
    ("settings/questions/", None, ["settings/file/"],
     "the settings file and the questions never include each other"),
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def in_folder(source, folder):
    """Whether the rule of `folder` covers the file `source`."""
    if folder.endswith("/*"):
        return source.rpartition("/")[0] == folder[:-2]
    return source.startswith(folder)


def breaks(source, header):
    """The rule that including `header` from `source` breaks, or None."""
    for folder, allowed, forbidden, why in RULES:
        if not in_folder(source, folder):
            continue
        if allowed is not None and not any(header.startswith(a) for a in allowed):
            return why
        if any(header.startswith(f) for f in forbidden):
            return why
    if header == "run_tool.h" and not re.fullmatch(r"main_\w+\.cpp|run_tool\.cpp", source):
        return "only the entry points include the run"
    return None


def faults_in(root):
    """Every include under root that breaks a floor."""
    faults = []
    files = sorted(p for p in root.rglob("*") if p.suffix in (".cpp", ".h"))
    if not files:
        faults.append(f"no sources under {root}")
    for path in files:
        source = path.relative_to(root).as_posix()
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            # Only the project's own headers: those that exist under src/.
            if not (root / header).is_file():
                continue
            why = breaks(source, header)
            if why:
                faults.append(f"src/{source}:{number}: includes {header}: {why}")
    return faults, len(files)


def self_test():
    """Each rule, broken once in a small tree, is reported; what keeps to them is not."""
    broken = {
        "base/a.cpp": "console/c.h",
        "console/c.cpp": "token/t.h",
        "oauth/o.cpp": "settings/s.h",
        "oauth/flow/f.cpp": "token/t.h",
        "oauth/exchange/e.cpp": "oauth/listener/l.h",
        "oauth/listener/l.cpp": "oauth/exchange/e.h",
        "oauth/vocabulary.cpp": "oauth/listener/l.h",
        "oauth/exchange/e2.cpp": "oauth/flow/f.h",
        "oauth/listener/l2.cpp": "oauth/flow/f.h",
        "settings/file/f.cpp": "settings/questions/q.h",
        "settings/questions/q.cpp": "settings/file/f.h",
        "token/t.cpp": "run_tool.h",
    }
    kept = {"console/ok.cpp": "base/b.h", "token/ok.cpp": "oauth/o.h", "settings/ok.cpp": "settings/file/f.h",
            "main_posix.cpp": "run_tool.h", "oauth/flow/ok.cpp": "oauth/listener/l.h",
            "oauth/flow/ok2.cpp": "oauth/exchange/e.h", "oauth/listener/ok.cpp": "oauth/o.h",
            "token/ok2.cpp": "oauth/flow/f.h"}
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        headers = set(broken.values()) | set(kept.values()) | {"base/b.h"}
        for name in headers:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text("#pragma once\n")
        for source, header in {**broken, **kept}.items():
            (root / source).parent.mkdir(parents=True, exist_ok=True)
            (root / source).write_text(f'#include <vector>\n#include "{header}"\n')
        faults, _ = faults_in(root)
    found = {fault.split(":")[0].removeprefix("src/") for fault in faults}
    missed = set(broken) - found
    wrong = found - set(broken)
    for source in sorted(missed):
        print(f"self-test: {source} including {broken[source]} was not reported", file=sys.stderr)
    for source in sorted(wrong):
        print(f"self-test: {source} was reported, but keeps to the floors", file=sys.stderr)
    if missed or wrong:
        sys.exit(1)
    print(f"floors: each of the {len(broken)} broken includes was reported, and nothing else")


if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
    self_test()
    sys.exit(0)
faults, count = faults_in(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src")
for fault in faults:
    print(fault, file=sys.stderr)
if faults:
    sys.exit(1)
print(f"floors: {count} files under src/ keep to them")
