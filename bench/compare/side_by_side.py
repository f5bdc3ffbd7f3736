#!/usr/bin/python3
"""The whole-command figures of Tessaly next to other PSD readers, run in turn (A B C A B C ...)
so that a busy machine slows all alike. Each figure is the minimum over the runs; wall, user and
system seconds and peak resident memory come from the kernel's accounting of each child.

  side_by_side.py --cli build/cli/tessaly-cli --document bench.psd --poster poster.psd \
      [--agpsd-dir DIR] [--runs 3] [--skip-composite]

bench.psd and poster.psd (with poster.psd.job.json) are written by tessaly-bench-document.
DIR holds agpsd_decode.mjs with ag-psd installed beside it (npm install in that folder).
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def run_once(command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    stderr = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(map(str, command))} failed: {stderr}")
    return {"wall": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "peak_MB": usage.ru_maxrss / 1024}


def measure(commands, runs):
    """commands: name -> argv (or a function returning argv). Returns name -> minima."""
    results = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            results[name].append(run_once(command() if callable(command) else command))
    return {name: {key: min(r[key] for r in rows) for key in rows[0]} for name, rows in results.items()}


def show(title, minima, per=1):
    print(f"\n{title} (minimum of each figure over the runs)")
    for name, m in minima.items():
        print(f"  {name:<28} wall {m['wall'] / per:7.3f} s  user {m['user'] / per:7.3f} s"
              f"  sys {m['sys'] / per:6.3f} s  peak {m['peak_MB']:7.0f} MB")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--document", required=True)
    parser.add_argument("--poster")
    parser.add_argument("--agpsd-dir")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--skip-composite", action="store_true")
    args = parser.parse_args()
    scratch = Path(tempfile.mkdtemp(prefix="tessaly-side-by-side-"))
    env_python = "/usr/bin/python3"
    try:
        decoders = {
            "tessaly-cli info": [args.cli, "info", args.document],
            "psd-tools open + topil": [env_python, HERE / "psdtools_decode.py", args.document],
        }
        if args.agpsd_dir:
            decoders["ag-psd readPsd"] = ["node", Path(args.agpsd_dir) / "agpsd_decode.mjs", args.document]
        minima = measure(decoders, args.runs)
        show("Decoding every plane", minima)
        ours = minima["tessaly-cli info"]["wall"]
        for name, m in minima.items():
            if name != "tessaly-cli info":
                print(f"  {name} / tessaly: {m['wall'] / ours:.1f}x")

        renders = {"tessaly-cli render": [args.cli, "render", args.document, "-o", scratch / "tessaly.png"]}
        if not args.skip_composite:
            renders["psd-tools composite"] = [env_python, HERE / "psdtools_composite.py", args.document,
                                              scratch / "psd-tools.png"]
        minima = measure(renders, args.runs if args.skip_composite else 1)
        show("Composing to PNG", minima)
        if "psd-tools composite" in minima:
            print(f"  psd-tools / tessaly: {minima['psd-tools composite']['wall'] / minima['tessaly-cli render']['wall']:.1f}x")

        if args.poster:
            job = args.poster + ".job.json"
            groups = open(job, encoding="utf-8").read().count('"name"')

            def export():
                out = scratch / "export"
                shutil.rmtree(out, ignore_errors=True)
                return [args.cli, "export", args.poster, "--job", job, "--out", out, "--targets", "png"]

            minima = measure({"tessaly-cli export, per group": export}, args.runs)
            show(f"Batch PNG export, {groups} groups (figures per group; peak for the whole run)", minima, groups)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
