#!/usr/bin/env python3
"""Judges one batch run under network faults: every file of its lists is either byte-exact
where it was to land, or reported failed in all four places the user looks: the exit code,
the report, the console and the session log. A file that is short or wrong while any of them
calls it a success is a silent corruption. Prints every finding; exits 1 when there is one.

usage: judge.py RUN-DIR EXIT-CODE COMMAND=LIST=SOURCE-DIR=TARGET-DIR ...
RUN-DIR holds out.txt (the console), log.txt and report.json; each COMMAND is a list command
as written on the command line (without its switch), LIST its list file, SOURCE-DIR where the
files come from and TARGET-DIR where they go.
"""
import json
import os
import re
import sys


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sections(text, head):
    """The text of each command, keyed by the command as written: from its heading line up to
    the next heading."""
    found, current = {}, None
    for line in text.splitlines():
        match = head.match(line)
        if match:
            current = match.group(1)
            found[current] = []
        elif current is not None:
            found[current].append(line)
    return found


def main():
    run, code, wanted = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    findings = []
    console = read(os.path.join(run, "out.txt")).decode("utf-8", "replace")
    log = read(os.path.join(run, "log.txt")).decode("utf-8", "replace")
    try:
        report = json.loads(read(os.path.join(run, "report.json")))
    except (OSError, ValueError) as e:
        print(f"no readable report: {e}")
        return 1
    if report.get("exit_code") != code:
        findings.append(f"the report's exit code {report.get('exit_code')} is not the run's {code}")
    records = {}
    for record in report.get("commands", []):
        records.setdefault(record["command"].lstrip("!"), record)
    console_of = sections(console, re.compile(r'^\[\d+\] "!?(.*)"$'))
    log_of = sections(log, re.compile(r'^"!?(.*)"$'))
    total_bad = 0
    for wanted_list in wanted:
        command, listing, source, target = wanted_list.split("=")
        names = [line.strip() for line in open(listing) if line.strip()]
        exact = {n for n in names
                 if os.path.isfile(os.path.join(target, n))
                 and read(os.path.join(target, n)) == read(os.path.join(source, n))}
        bad = [n for n in names if n not in exact]
        total_bad += len(bad)
        record = records.get(command)
        if record is not None and record.get("outcome") == "not run":
            # Never started: a critical stop before it says so and leaves it to the failure file.
            if "Aborting further commands." not in console or code != 3:
                findings.append(f"{command}: not run, without a critical stop")
            print(f"{command}: not run, {len(exact)} of {len(names)} files exact")
            continue
        entries = {e["entry"]: e for e in (record or {}).get("entries", [])}
        for name in names:
            outcome = entries.get(name, {}).get("outcome", "missing from the report")
            if name in exact:
                continue
            size = os.path.getsize(os.path.join(target, name)) \
                if os.path.exists(os.path.join(target, name)) else "no"
            if outcome == "succeeded":
                findings.append(f"SILENT CORRUPTION: {command}: {name} ({size} bytes there, "
                                f"{os.path.getsize(os.path.join(source, name))} expected) "
                                "is a success in the report")
            elif outcome not in ("failed", "not run"):
                findings.append(f"{command}: {name} is not exact but '{outcome}' in the report")
        if bad and record is not None and record.get("outcome") != "failed":
            findings.append(f"{command}: {len(bad)} files not exact, the command "
                            f"'{record.get('outcome')}' in the report")
        lines = console_of.get(command)
        if lines is None:
            findings.append(f"{command}: not on the console")
            lines = []
        summary = [re.match(r"^(\d+) files total; (\d+) successful; (?:(\d+) skipped; )?(\d+) failed\.$", l)
                   for l in lines]
        summary = [m for m in summary if m]
        stopped = any(l.startswith("List stopped: ") for l in lines)
        if summary:
            total, good, skipped, failed = (int(g or 0) for g in summary[-1].groups())
            if good > len(exact):
                findings.append(f"SILENT CORRUPTION: {command}: the console counts {good} "
                                f"successes, {len(exact)} files are exact")
            if bad and failed + (total - good - skipped - failed) < 1:
                findings.append(f"{command}: {len(bad)} files not exact, the console's summary "
                                "counts no failure")
        elif bad and not stopped:
            findings.append(f"{command}: {len(bad)} files not exact, the console has neither a "
                            "summary nor a stopped list")
        block = log_of.get(command)
        if block is None:
            if bad:
                findings.append(f"{command}: not in the log")
        elif bad and not any(l.startswith(("Execution failed", "List stopped: ")) for l in block) \
                and not any(re.search(r" [1-9]\d* failed\.$", l) for l in block):
            findings.append(f"{command}: {len(bad)} files not exact, the log says no failure")
        print(f"{command}: {len(exact)} of {len(names)} files exact")
    if total_bad and code not in (3, 4):
        findings.append(f"SILENT CORRUPTION: {total_bad} files not exact, exit code {code}")
    for finding in findings:
        print(finding)
    # What the console said about each file found wrong, to tell how it came about.
    lines = console.splitlines()
    for name in sorted(set(re.findall(r"SILENT CORRUPTION: \S+: (\S+) \(", "\n".join(findings)))):
        print(f"console lines about {name}:")
        for at, line in enumerate(lines):
            if f'"{name}"' in line:
                print("\n".join("    " + l for l in lines[max(0, at - 4):at + 5]))
                print("    ...")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
