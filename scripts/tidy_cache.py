#!/usr/bin/env python3
"""What clang-tidy said of each translation unit, kept between runs of scripts/lint.

The key of a unit is made of all it read: the tool's version, .clang-tidy, the pattern of
the headers whose findings count, the unit's compile command, and the name and contents of
the unit and of every file its last build read (the compiler's dependency file, -MF). A
unit without a dependency file, or one that names a file no longer there, has no key and
is always parsed.

  tidy_cache.py plan WORK ROOT CACHE   copies the kept outputs into WORK/tidy, lists the
                                       units still to parse in WORK/todo and their keys
                                       in WORK/keys
  tidy_cache.py keep WORK CACHE        keeps the outputs of WORK/keys' units, but those
                                       of a clang-tidy that failed
"""
import hashlib
import json
import os
import subprocess
import sys


def output_name(work, unit):
    return os.path.join(work, "tidy", unit.replace("/", "_"))


def plan(work, root, cache):
    entries = {}
    for e in json.load(open(os.path.join(work, "compile_commands.json"))):
        entries[os.path.relpath(os.path.join(e["directory"], e["file"]), root)] = e
    common = hashlib.sha256()
    for name in (os.path.join(work, "tidy-version"), os.path.join(root, ".clang-tidy"),
                 os.path.join(work, "headers")):
        with open(name, "rb") as f:
            common.update(f.read())
    hashes = {}

    def file_hash(path):
        if path not in hashes:
            with open(path, "rb") as f:
                hashes[path] = hashlib.sha256(f.read()).hexdigest()
        return hashes[path]

    # What each object's last build read, as Ninja keeps it (ninja -t deps).
    deps_of = {}

    def build_deps(directory):
        if directory not in deps_of:
            deps_of[directory] = {}
            try:
                text = subprocess.run(["ninja", "-C", directory, "-t", "deps"],
                                      capture_output=True, text=True, check=True).stdout
            except (OSError, subprocess.CalledProcessError):
                text = ""
            target = None
            for line in text.splitlines():
                if line and not line.startswith(" "):
                    # "OBJECT: #deps N, deps mtime M (VALID)"; a STALE record may miss some.
                    target = line.split(":", 1)[0] if line.endswith("(VALID)") else None
                    if target:
                        deps_of[directory][target] = []
                elif line.strip() and target:
                    deps_of[directory][target].append(line.strip())
        return deps_of[directory]

    def key(unit):
        entry = entries.get(unit)
        if entry is None:
            return None
        args = entry["arguments"]
        if "-o" not in args[:-1]:
            return None
        deps = build_deps(entry["directory"]).get(args[args.index("-o") + 1])
        if not deps:
            return None
        h = common.copy()
        h.update(json.dumps([unit, args]).encode())
        try:
            for dep in sorted(set(deps)):
                path = os.path.normpath(os.path.join(entry["directory"], dep))
                h.update(path.encode() + b"\0" + file_hash(path).encode() + b"\0")
        except OSError:
            return None
        return h.hexdigest()

    todo, keys = [], []
    for unit in open(os.path.join(work, "units")).read().split():
        k = key(unit)
        kept = os.path.join(cache, k) if k else None
        if kept and os.path.isfile(kept):
            with open(kept, "rb") as src, open(output_name(work, unit), "wb") as dst:
                dst.write(src.read())
            continue
        todo.append(unit)
        if k:
            keys.append(unit + " " + k)
    with open(os.path.join(work, "todo"), "w") as f:
        f.write("".join(u + "\n" for u in todo))
    with open(os.path.join(work, "keys"), "w") as f:
        f.write("".join(k + "\n" for k in keys))


def keep(work, cache):
    os.makedirs(cache, exist_ok=True)
    for line in open(os.path.join(work, "keys")).read().splitlines():
        unit, k = line.split(" ")
        out = output_name(work, unit)
        if not os.path.isfile(out):
            continue
        with open(out, "rb") as f:
            data = f.read()
        if ("clang-tidy " + unit + ": exit status").encode() in data:
            continue
        temporary = os.path.join(cache, k + ".new")
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, os.path.join(cache, k))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "plan":
        plan(*sys.argv[2:5])
    elif len(sys.argv) == 4 and sys.argv[1] == "keep":
        keep(*sys.argv[2:4])
    else:
        sys.exit(__doc__)
