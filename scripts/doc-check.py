#!/usr/bin/env python3
"""Checks that every path and identifier a developer page names in backticks still exists.

The architecture page is the newcomer's map; a renamed file or function must not leave it
pointing at nothing. Usage: doc-check.py [PAGE ...] (default: docs/architecture.md), run from
anywhere inside the repository. Prints each name it cannot find and exits 1 if there is one.

- A path (a name with "/" or a file extension) must name a tracked file or folder; "<name>"
  placeholders and "*" match any part of one name, and a bare file name may sit in any folder.
- Every identifier in a code-like name (`Mutex<T>`, `args.nested("name")`,
  `RuntimeContext::run_on_main_thread`) must occur as a word in a tracked source file.
  Quoted strings, "<placeholder>" parts and prose (names with spaces outside parentheses,
  command lines, wire texts) are not checked.
"""
import fnmatch
import re
import subprocess
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".cpp", ".h", ".js", ".py", ".sh", ".cmake", ".txt", ".in"}
FILE_SUFFIX = re.compile(r"\.(cpp|h|js|py|sh|md|txt|cmake|json|html|css|\*)$")
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# An identifier in a page, where "*" stands for a placeholder such as "<name>".
NAMED = re.compile(r"[A-Za-z_*][A-Za-z0-9_*]*")
PLACEHOLDER = re.compile(r"<[a-z][a-z ]*>|<T>")


def repository_root() -> Path:
    out = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True,
                         text=True, check=True)
    return Path(out.stdout.strip())


def tracked_files(root: Path) -> list[str]:
    out = subprocess.run(["git", "ls-files", "-z"], cwd=root, capture_output=True, check=True)
    return [name for name in out.stdout.decode().split("\0") if name]


def backticked(text: str) -> list[str]:
    """Inline code spans outside fenced blocks."""
    spans = []
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            spans.extend(re.findall(r"`([^`\n]+)`", line))
    return spans


def is_path(span: str) -> bool:
    return " " not in span and ("/" in span or bool(FILE_SUFFIX.search(span))) \
        and "://" not in span and "|" not in span


def path_exists(span: str, files: list[str], folders: set[str]) -> bool:
    pattern = PLACEHOLDER.sub("*", span).rstrip("/")
    if any(fnmatch.fnmatchcase(folder, pattern) for folder in folders):
        return True
    if "/" in pattern:
        return any(fnmatch.fnmatchcase(name, pattern) for name in files)
    return any(fnmatch.fnmatchcase(name.rsplit("/", 1)[-1], pattern) for name in files)


def identifiers(span: str) -> list[str]:
    code = re.sub(r'"[^"]*"', "", span)
    code = PLACEHOLDER.sub("*", code)
    outside_parens = re.sub(r"\([^()]*\)", "", code)
    if " " in outside_parens.strip() or "-" in outside_parens or ":" in code.replace("::", ""):
        return []  # prose, a command line, a header or a wire text
    return [word for word in NAMED.findall(code) if word.strip("*")]


def main(argv: list[str]) -> int:
    root = repository_root()
    files = tracked_files(root)
    folders = {str(Path(name).parent) for name in files}
    folders |= {str(parent) for name in files for parent in Path(name).parents}
    words: set[str] = set()
    for name in files:
        if Path(name).suffix in SOURCE_SUFFIXES or name.endswith("CMakeLists.txt"):
            words.update(IDENTIFIER.findall((root / name).read_text(errors="replace")))

    pages = argv or ["docs/architecture.md"]
    missing = []
    for page in pages:
        for span in backticked((root / page).read_text()):
            if is_path(span):
                if not path_exists(span, files, folders):
                    missing.append((page, span, "no such file or folder"))
                continue
            for word in identifiers(span):
                found = word in words if "*" not in word else \
                    any(fnmatch.fnmatchcase(known, word) for known in words)
                if not found:
                    missing.append((page, span, f"no source names `{word}`"))
    for page, span, why in missing:
        print(f"{page}: `{span}`: {why}")
    if missing:
        print(f"doc check: {len(missing)} name(s) the page uses no longer exist")
        return 1
    print(f"doc check: every name in {', '.join(pages)} exists")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
