#!/usr/bin/env python3
"""The folders of the source tree depend on each other in one direction only.

codec knows nothing of Qt or the editor; the editor's folders lean only on the ones below them
(model -> color -> psd -> session -> render -> services) and never on widgets, the UI or the CLI.
Usage: include_order_test.py SOURCE_ROOT
"""
import pathlib
import re
import sys

EDITOR_ORDER = ["model", "color", "psd", "session", "render", "services"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
WIDGET_HEADERS = re.compile(r"^(QtWidgets/|Q(Widget|MainWindow|Dialog|Application|Label|PushButton|LineEdit|Layout)\b)")


def includes(path):
    for match in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
        yield match.group(1), match.group(2)


def faults(root):
    for path in sorted(root.glob("codec/**/*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for kind, name in includes(path):
            if name.startswith(("editor/", "pages/", "Q")) or name.startswith("Qt"):
                yield f"{path.relative_to(root)}: the codec includes {name}"
    for folder in EDITOR_ORDER:
        allowed = EDITOR_ORDER[: EDITOR_ORDER.index(folder) + 1]
        for path in sorted((root / "app/editor" / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for kind, name in includes(path):
                if name.startswith("editor/") and name.split("/")[1] not in allowed:
                    yield f"{path.relative_to(root)}: editor/{folder} includes {name}"
                if name.startswith(("pages/", "routes/", "di/")) or WIDGET_HEADERS.match(name):
                    yield f"{path.relative_to(root)}: the editor includes {name}"
    for path in sorted(root.glob("cli/*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for kind, name in includes(path):
            if name.startswith(("pages/", "routes/", "di/")) or WIDGET_HEADERS.match(name):
                yield f"{path.relative_to(root)}: the CLI includes {name}"


def main():
    root = pathlib.Path(sys.argv[1])
    if not (root / "app/editor").is_dir():
        print(f"no source tree at {root}", file=sys.stderr)
        return 2
    found = list(faults(root))
    for fault in found:
        print(fault)
    print(f"{len(found)} include(s) against the folder order")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
