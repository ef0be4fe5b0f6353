#!/usr/bin/env python3
"""Every tool the suite's scripts require comes from a package that
scripts/install-deps.sh installs, so a fresh Debian 12 runs the suite.

The tools are read from the scripts themselves: every `require_tools` line of
scripts/*.sh and tests/**/*.sh (the end-to-end runs, the install check, the
measuring scripts), and the few tools that the compiled tests and the Python
scripts run (OTHER_TOOLS). Each is found as the shell finds it (and in
/usr/bin, /bin, /usr/sbin, /sbin), followed through its symbolic links
(alternatives) and looked up with `dpkg -S` under both its /usr and its
merged-usr path. Its package must be in install-deps' list, a dependency of a
package of the list (Depends and Pre-Depends, as installed here: install-deps
installs no recommended package), or of Debian's required priority, which
every Debian system has. A machine without dpkg skips the test (status 77).

usage: tool_packages_test.py SOURCE_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys

# Run by compiled tests and Python scripts, which have no require_tools line.
OTHER_TOOLS = {
    "sox": "tests/unit (sound files, exports)",
    "mpg123": "tests/unit (MP3 exports)",
    "openmpt123": "tests/unit, scripts/compare_*.py",
    "xmp": "tests/unit, scripts/compare_*.py",
    "jackd": "tests/app/midi_input_test.cpp",
    "pulseaudio": "tests/app/record_test.cpp",
    "paplay": "tests/app/record_test.cpp",
    "setpriv": "tests/unit/cli_test.cpp",
    "python3": "tests, scripts/*.py",
}


def fail(message):
    print("tool-packages: FAILED: " + message, file=sys.stderr)
    sys.exit(1)


def required_tools(source):
    """tool -> the files that require it."""
    tools = {}
    files = sorted(glob.glob(os.path.join(source, "scripts", "*.sh")) +
                   glob.glob(os.path.join(source, "tests", "**", "*.sh"), recursive=True))
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read().replace("\\\n", " ")
        for line in text.splitlines():
            m = re.match(r"\s*require_tools\s+(.*)", line)
            if not m:
                continue
            for word in m.group(1).split():
                if word.startswith("#"):
                    break
                if re.fullmatch(r"[A-Za-z0-9_./+-]+", word):
                    tools.setdefault(word, set()).add(os.path.relpath(path, source))
    return tools


def builtins(tools):
    """The tools bash runs as its own builtins or keywords."""
    out = subprocess.run(["bash", "-c", 'for t; do echo "$t $(type -t "$t")"; done', "bash", *tools],
                         capture_output=True, text=True, check=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.split()[1:] in (["builtin"], ["keyword"])}


def merged_twin(path):
    for short in ("/bin/", "/sbin/", "/lib/"):
        if path.startswith("/usr" + short):
            return path[4:]
        if path.startswith(short):
            return "/usr" + path
    return path


def candidate_paths(tool):
    """The tool's file as the shell finds it and in the system folders, its
    links followed, each under its /usr and merged-usr path."""
    if "/" in tool:
        found = [tool] if os.path.exists(tool) else []
    else:
        found = [p for p in [shutil.which(tool)] if p]
        found += [os.path.join(d, tool) for d in ("/usr/bin", "/bin", "/usr/sbin", "/sbin")
                  if os.path.exists(os.path.join(d, tool))]
    paths = []
    for p in found:
        chain = [os.path.abspath(p)]
        while os.path.islink(chain[-1]) and len(chain) < 10:
            chain.append(os.path.normpath(os.path.join(os.path.dirname(chain[-1]), os.readlink(chain[-1]))))
        chain.append(os.path.realpath(p))
        for q in chain:
            for r in (q, merged_twin(q)):
                if r not in paths:
                    paths.append(r)
    return paths


def owners(paths):
    """path -> the packages dpkg says it comes from."""
    if not paths:
        return {}
    out = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        if line.startswith("diversion "):
            continue
        packages, sep, path = line.partition(": /")
        if not sep:
            continue
        names = [p.strip().split(":")[0] for p in packages.split(",")]
        result.setdefault("/" + path, set()).update(names)
    return result


def installed_packages():
    """name -> (priority, essential, [dependency groups]) of every installed
    package, and virtual name -> installed providers."""
    fields = "${Package}\t${db:Status-Status}\t${Priority}\t${Essential}\t${Provides}\t${Pre-Depends}\t${Depends}\n"
    out = subprocess.run(["dpkg-query", "-W", "-f=" + fields], capture_output=True, text=True, check=True).stdout
    packages, provides = {}, {}

    def names(field):
        return [re.sub(r"\s*\(.*?\)|:\S+", "", item).strip() for item in field.split("|")]

    for line in out.splitlines():
        name, status, priority, essential, provided, predepends, depends = (line.split("\t") + [""] * 7)[:7]
        if status != "installed":
            continue
        groups = [names(g) for g in (predepends + "," + depends).split(",") if g.strip()]
        packages[name] = (priority, essential, groups)
        for virtual in provided.split(","):
            if virtual.strip():
                provides.setdefault(names(virtual)[0], set()).add(name)
    return packages, provides


def closure(listed, packages, provides):
    """The installed packages that the listed ones bring in: each dependency
    is met by its first alternative that is installed (a virtual one by its
    installed providers), as apt meets it on a fresh system."""
    seen, todo = set(), list(listed)
    while todo:
        name = todo.pop()
        if name in seen or name not in packages:
            continue
        seen.add(name)
        for group in packages[name][2]:
            for alternative in group:
                met = ({alternative} if alternative in packages else set()) | provides.get(alternative, set())
                if met:
                    todo.extend(met)
                    break
    return seen


def main():
    if len(sys.argv) != 2:
        print("usage: tool_packages_test.py SOURCE_DIR", file=sys.stderr)
        return 2
    source = os.path.realpath(sys.argv[1])
    if not shutil.which("dpkg-query"):
        print("tool-packages: SKIPPED: no dpkg here (not a Debian system)")
        return 77

    tools = required_tools(source)
    if not tools:
        fail("no require_tools line found under scripts/ and tests/: nothing would be checked")
    for tool, where in OTHER_TOOLS.items():
        tools.setdefault(tool, set()).add(where)

    listed = subprocess.run(["bash", os.path.join(source, "scripts", "install-deps.sh"), "--list"],
                            capture_output=True, text=True, check=True).stdout.split()
    if not listed:
        fail("scripts/install-deps.sh --list printed no package")
    packages, provides = installed_packages()
    not_installed = [p for p in listed if p not in packages]
    if not_installed:
        fail("install-deps lists packages that are not installed here (run bash scripts/install-deps.sh): " +
             " ".join(not_installed))
    brought = closure(listed, packages, provides)

    shell_own = builtins(sorted(tools))
    paths = {tool: candidate_paths(tool) for tool in tools if tool not in shell_own}
    owned = owners(sorted({p for ps in paths.values() for p in ps}))

    problems = []
    for tool in sorted(paths):
        where = ", ".join(sorted(tools[tool]))
        if not paths[tool]:
            problems.append(f"{tool} (required by {where}) is not installed here, so its package is unknown: "
                            "add the package that provides it to scripts/install-deps.sh")
            continue
        from_packages = sorted({p for path in paths[tool] for p in owned.get(path, ())})
        if not from_packages:
            problems.append(f"{tool} (required by {where}, found as {paths[tool][0]}) comes from no Debian package")
            continue
        good = [p for p in from_packages
                if p in brought or (p in packages and (packages[p][0] == "required" or packages[p][1] == "yes"))]
        if good:
            print(f"tool-packages: {tool}: {', '.join(good)}"
                  f"{' (install-deps)' if good[0] in listed else ' (dependency)' if good[0] in brought else ' (required)'}")
        else:
            problems.append(f"{tool} (required by {where}) comes from the package {' or '.join(from_packages)}, "
                            "which scripts/install-deps.sh does not install (neither in its list nor as a dependency) "
                            "and which is not in Debian's required set: add it to install-deps' list")
    for problem in problems:
        print("tool-packages: FAILED: " + problem, file=sys.stderr)
    if problems:
        return 1
    print(f"tool-packages: passed ({len(paths)} tools, {len(shell_own)} shell builtins)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
