#!/usr/bin/env python3
"""Checks the GitHub Actions workflows, which cannot run here: each file in
.github/workflows parses as YAML and has the form GitHub reads (a trigger,
jobs with a runner and steps, each step either `uses` or `run`), and the
scripts and CMake presets its steps name exist.

Usage: check-workflows.py [SOURCE-DIR]   (exit status 1 on the first fault)"""
import json
import pathlib
import re
import sys

import yaml

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
# A hidden preset is only a base for others: --preset cannot name it.
presets = {p["name"] for kind in ("configurePresets", "buildPresets", "testPresets")
           for p in json.loads((root / "CMakePresets.json").read_text()).get(kind, [])
           if not p.get("hidden")}
faults = []
files = sorted((root / ".github" / "workflows").glob("*.y*ml"))
if not files:
    faults.append("no workflow in .github/workflows")
for path in files:
    name = path.relative_to(root)
    try:
        workflow = yaml.safe_load(path.read_text())
    except yaml.YAMLError as error:
        faults.append(f"{name}: {error}")
        continue
    # YAML 1.1 reads the key `on` as true; GitHub reads it as the trigger.
    if not isinstance(workflow, dict) or not (workflow.get("on") or workflow.get(True)):
        faults.append(f"{name}: no trigger (on:)")
        continue
    jobs = workflow.get("jobs")
    if not isinstance(jobs, dict) or not jobs:
        faults.append(f"{name}: no jobs")
        continue
    for job_name, job in jobs.items():
        where = f"{name}: job {job_name}"
        if not isinstance(job, dict) or "runs-on" not in job:
            faults.append(f"{where}: no runs-on")
            continue
        steps = job.get("steps")
        if not isinstance(steps, list) or not steps:
            faults.append(f"{where}: no steps")
            continue
        for number, step in enumerate(steps, 1):
            if not isinstance(step, dict) or ("uses" in step) == ("run" in step):
                faults.append(f"{where}, step {number}: needs exactly one of uses and run")
                continue
            command = step.get("run", "")
            for script in re.findall(r"(?:^|\s)((?:scripts|tests)/[\w./-]+)", command):
                if not (root / script).is_file():
                    faults.append(f"{where}, step {number}: {script} does not exist")
            for preset in re.findall(r"--preset[ =](\S+)", command):
                if preset not in presets:
                    faults.append(f"{where}, step {number}: no preset {preset}")
for fault in faults:
    print(fault, file=sys.stderr)
if faults:
    sys.exit(1)
print(f"workflows: {', '.join(str(f.relative_to(root)) for f in files)} look right")
