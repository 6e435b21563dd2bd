#!/usr/bin/env python3
"""Checks that the libraries depend on each other one way only, as the architecture page says.

Each folder with a `tc_add_library(...)` is one library; its links are the `tc_` names after
DEPS and in its `target_link_libraries`. A source file of a library may include project headers
only of that library and of those it links, directly or through others; the two header-only
exceptions the architecture page names are allowed, and the manager's header is for the bridge
and the shell's assembly only. Usage: include-check.py [ROOT] [--graph]
(ROOT defaults to the repository this script is in). Prints every include that breaks the rule
and exits 1 if there is one; --graph prints the direct links first.
"""
import re
import sys
from pathlib import Path

# Header-only records a lower or unrelated library may use: (including folder, header).
EXCEPTIONS = {
    ("shell/loop", "config/image.h"),
    ("updater", "shell/platform/gtk/glib_ptr.h"),
}
# Headers only some folders may include: the manager's tables are for the bridge and the
# shell's assembly; command bodies reach the shell through their narrow handle.
RESTRICTED = {
    "shell/state/shell_manager.h": {"shell/state", "shell/bridge", "shell", "app"},
}
LIBRARY = re.compile(r"tc_add_library\(\s*(tc_\w+)(.*?)\)", re.S)
LINKS = re.compile(r"target_link_libraries\(\s*(tc_\w+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def libraries(root: Path) -> tuple[dict[str, str], dict[str, set[str]]]:
    """Folder (relative) -> library name, and library -> its direct links."""
    folders: dict[str, str] = {}
    links: dict[str, set[str]] = {}
    for cmake in sorted(root.rglob("CMakeLists.txt")):
        rel = cmake.parent.relative_to(root).as_posix()
        if rel.split("/")[0] in {"tests", "bench", "fuzz", "build"} or rel.startswith("build"):
            continue
        text = re.sub(r"#.*", "", cmake.read_text())
        for name, body in LIBRARY.findall(text):
            folders[rel] = name
            deps = body.split("DEPS", 1)[1] if "DEPS" in body else ""
            links.setdefault(name, set()).update(re.findall(r"\btc_\w+", deps))
        for name, body in LINKS.findall(text):
            links.setdefault(name, set()).update(re.findall(r"\btc_\w+", body))
    for name in links:
        links[name].discard(name)
    return folders, links


def reachable(links: dict[str, set[str]], start: str) -> set[str]:
    seen = {start}
    todo = [start]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def owner(folders: dict[str, str], path: str) -> str | None:
    """The folder of the library that holds `path` (the longest matching folder)."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main() -> int:
    args = [a for a in sys.argv[1:] if a != "--graph"]
    root = Path(args[0]) if args else Path(__file__).resolve().parent.parent
    folders, links = libraries(root)
    if "--graph" in sys.argv:
        for name in sorted(links, key=lambda n: (-len(reachable(links, n)), n)):
            print(f"{name} ──> {', '.join(sorted(links[name])) or '(none)'}")
    failures = []
    for folder, name in sorted(folders.items()):
        allowed = reachable(links, name)
        for source in sorted((root / folder).glob("*")):
            if source.suffix not in {".cpp", ".h"}:
                continue
            rel = source.relative_to(root).as_posix()
            # A file of a deeper library folder is that library's.
            if owner(folders, rel) != folder:
                continue
            for header in INCLUDE.findall(source.read_text()):
                if header in RESTRICTED and folder not in RESTRICTED[header]:
                    failures.append(f"{rel}: includes {header}, which only "
                                    f"{', '.join(sorted(RESTRICTED[header]))} may include")
                    continue
                home = owner(folders, header)
                if home is None or folders[home] in allowed:
                    continue
                if (folder, header) in EXCEPTIONS:
                    continue
                failures.append(f"{rel}: includes {header} of {folders[home]}, "
                                f"which {name} does not link")
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
