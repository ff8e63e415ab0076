#!/usr/bin/env python3
"""Instructions per steady-state call of QEN_WY64, the adapter's own apart from what it calls.

    bench/adapter_instructions.py --program build/bench/bench/qen_adapter_calls [--calls 1000]

Runs qen_adapter_calls (bench/adapter_calls.cpp) under valgrind's callgrind, counting only
inside its two measured loops, and splits each call's instructions by who spends them:

  trend update     RunTrendUpdate, the computation both entries share
  simulator        the simulated platform's objects (harness/): what the real platform costs
                   instead, not the library's
  automation       the variant and string functions (src/entry/host_types_posix.cpp here,
                   the system's oleaut32 on Windows)
  own code         everything else inside QEN_WY64: its own functions, the floating-point guard,
                   the entry glue, the library and C library code they call

The adapter's own work per call is its own code and the automation functions it calls.

QEN_WY's own work (its guard and glue around RunTrendUpdate) is shown beside it.
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys
import tempfile

# Where a function's own instructions go, by the file callgrind names for it.
ADAPTER_FILES = ("src/entry/host_adapter.cpp", "src/entry/qen_wy.cpp",
                 "src/platform/float_environment_posix.cpp")
SIMULATOR_FILES = ("harness/",)
AUTOMATION_FILES = ("src/entry/host_types_posix.cpp",)
OWN_WORK = "the entry's own work"


class Profile:
    """Self cost of every function and the inclusive cost of every call edge."""

    def __init__(self, path: pathlib.Path):
        self.names: dict[str, str] = {}
        self.files: dict[str, str] = {}
        self.file_of: dict[str, str] = {}
        self.self_cost = collections.Counter()
        self.edges = collections.defaultdict(collections.Counter)  # caller -> callee -> Ir
        self._read(path)

    def _ref(self, table: dict[str, str], text: str) -> str:
        match = re.match(r"\((\d+)\)(?: (.*))?$", text)
        if not match:
            return text
        key, name = match.groups()
        if name is not None:
            table[key] = name
        return table[key]

    def _read(self, path: pathlib.Path) -> None:
        current_file = current = callee = None
        pending_calls = None
        for line in path.read_text().splitlines():
            if line.startswith("fl="):
                current_file = self._ref(self.files, line[3:])
            elif line.startswith(("fi=", "fe=")):
                self._ref(self.files, line[3:])
            elif line.startswith("fn="):
                current = self._ref(self.names, line[3:])
                self.file_of.setdefault(current, current_file)
            elif line.startswith("cfl=") or line.startswith("cfi="):
                self._ref(self.files, line[4:])
            elif line.startswith("cfn="):
                callee = self._ref(self.names, line[4:])
            elif line.startswith("calls="):
                pending_calls = int(line[6:].split()[0])
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if pending_calls is not None:
                    self.edges[current][callee] += cost
                    pending_calls = None
                else:
                    self.self_cost[current] += cost

    def find(self, pattern: str) -> str:
        found = [name for name in self.names.values() if re.search(pattern, name)]
        if len(found) != 1:
            raise SystemExit(f"{pattern}: {len(found)} functions in the profile")
        return found[0]


def kind(profile: Profile, name: str) -> str:
    path = profile.file_of.get(name) or ""
    if name.startswith("RunTrendUpdate"):
        return "trend update"
    if name.startswith("QEN_WY") or any(path.endswith(f) for f in ADAPTER_FILES):
        return "own"
    if any(f in path for f in SIMULATOR_FILES) or name.startswith("hostsim::"):
        return "simulator"
    if any(path.endswith(f) for f in AUTOMATION_FILES):
        return "automation"
    return "other"


def split_entry(profile: Profile, entry: str) -> tuple[collections.Counter, collections.Counter]:
    """Instructions below entry by kind, and the adapter's own by its functions."""
    totals = collections.Counter()
    own_by_function = collections.Counter()
    seen = set()
    stack = [entry]
    while stack:
        function = stack.pop()
        if function in seen:
            continue
        seen.add(function)
        totals["own code"] += profile.self_cost[function]
        own_by_function[function] += profile.self_cost[function]
        for callee, cost in profile.edges[function].items():
            callee_kind = kind(profile, callee)
            if callee_kind == "own":
                stack.append(callee)
            elif callee_kind == "other":
                totals["own code"] += cost
                own_by_function[function] += cost
            else:
                totals[callee_kind] += cost
    return totals, own_by_function


def short(name: str) -> str:
    name = name.replace("(anonymous namespace)::", "")
    return re.sub(r"\(.*", "", name)


def run_callgrind(program: str, calls: int, loop: str) -> Profile:
    """The profile of the measured loop alone (the program's other calls are not counted)."""
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                        f"--toggle-collect=*{loop}*", f"--callgrind-out-file={out}",
                        str(pathlib.Path(program).resolve()), str(calls)],
                       check=True, capture_output=True, cwd=folder)
        return Profile(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="qen_adapter_calls")
    parser.add_argument("--calls", type=int, default=1000)
    args = parser.parse_args()

    print(f"instructions per steady-state call, {args.calls} calls of each entry\n")
    for loop, entry in (("MeasuredWy64Calls", "QEN_WY64"), ("MeasuredWyCalls", "QEN_WY")):
        profile = run_callgrind(args.program, args.calls, loop)
        name = profile.find(rf"^{entry}$")
        calls = args.calls
        whole = sum(edges[name] for edges in profile.edges.values())
        totals, own = split_entry(profile, name)
        own_work = totals["own code"] + totals["automation"]
        print(f"{entry}: {whole / calls:,.0f}")
        print(f"  {'trend update (RunTrendUpdate)':40} {totals['trend update'] / calls:8,.0f}")
        if entry == "QEN_WY64":
            print(f"  {'simulated platform (harness/)':40} {totals['simulator'] / calls:8,.0f}")
        print(f"  {OWN_WORK:40} {own_work / calls:8,.0f}")
        print(f"    {'its code, guard, C library':38} {totals['own code'] / calls:8,.0f}")
        print(f"    {'automation functions':38} {totals['automation'] / calls:8,.0f}")
        if entry == "QEN_WY64":
            print("    by function of the adapter:")
            for function, cost in own.most_common():
                if cost:
                    print(f"      {short(function):36} {cost / calls:8,.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
