#!/usr/bin/env python3
"""The README's Slurm array job, run on a real single-node Slurm cluster on this machine.

Starts munged, slurmctld and slurmd on localhost in a folder of their own, submits
`tessaly-cli export … --shard slurm --manifest …/{shard}.jsonl` as an array of shards, waits,
and checks that the shards' merged output tree and manifests equal those of one local run.
Stops every daemon and removes the folder however it ends. Exits 77 (skipped) only where the
Slurm or MUNGE programs are not installed (scripts/setup installs them).

usage: array_job_test.py TESSALY_CLI FIXTURES_DIR
"""
import hashlib
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SHARDS = 4
GROUPS = 14
# The whole test, the cluster's start and the array job included, stays well under this.
DEADLINE_SECONDS = 110
PROGRAMS = ("munged", "munge", "slurmctld", "slurmd", "sbatch", "squeue", "sinfo", "scancel")

started = time.monotonic()


def seconds_left():
    return DEADLINE_SECONDS - (time.monotonic() - started)


def fail(message):
    print("FAIL: " + message, flush=True)
    raise SystemExit(1)


def png(path, width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                chunk(b"IEND", b""))


def make_batch(folder):
    """A table of GROUPS rows for pt-text.psd: a picture and a text each, two rows of one name
    (named " (2)" over the whole batch) and one picture whose pixels are damaged behind a sound
    header (a failure both runs must record alike)."""
    lines = ["name,#0,#1"]
    for i in range(GROUPS):
        picture = "p%02d.png" % i
        png(os.path.join(folder, picture), 16 + i, 12, (i * 17 % 256, 90, 200 - i * 9))
        name = "春季" if i in (2, 9) else "g%02d" % i
        lines.append('%s,%s,"text %d"' % (name, picture, i))
    damaged = os.path.join(folder, "p05.png")
    with open(damaged, "rb") as f:
        data = f.read()
    with open(damaged, "wb") as f:
        f.write(data[:-20])
    table = os.path.join(folder, "variants.csv")
    with open(table, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return table


def tree(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return files


def manifest_lines(paths):
    records, summaries = [], []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                record = json.loads(line)
                (summaries if record["type"] == "summary" else records).append(record)
    return sorted(records, key=lambda r: json.dumps(r, sort_keys=True, ensure_ascii=False)), summaries


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, timeout):
    end = time.monotonic() + min(timeout, max(seconds_left(), 1))
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.3)
    fail("timed out waiting for " + what)


class Cluster:
    """munged, slurmctld and slurmd in the foreground, each in its own process group."""

    def __init__(self, folder):
        self.folder = folder
        self.daemons = []
        self.env = dict(os.environ, SLURM_CONF=os.path.join(folder, "slurm.conf"))

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def spawn(self, name, args):
        log = open(self.path("log", name + ".out"), "wb")
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=self.env, start_new_session=True)
        log.close()
        self.daemons.append((name, process))
        return process

    def alive(self, name, process):
        if process.poll() is not None:
            fail("%s stopped (status %s):\n%s" % (name, process.returncode, self.logs()))

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.path("log"))):
            with open(self.path("log", name), errors="replace") as f:
                text.append("--- %s\n%s" % (name, f.read()[-3000:]))
        return "\n".join(text)

    def run(self, args, timeout=20):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=timeout)

    def start(self):
        for sub in ("munge", "log", "state", "spool"):
            os.makedirs(self.path(sub))
        # munged wants its key private and every folder above its socket open to all.
        os.chmod(self.path("munge"), 0o700)
        key = self.path("munge", "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        socket_path = self.path("munge.socket")
        munged = self.spawn("munged", ["munged", "--foreground", "--force", "--socket=" + socket_path,
                                       "--key-file=" + key, "--log-file=" + self.path("log", "munged.log"),
                                       "--pid-file=" + self.path("munge", "munged.pid"),
                                       "--seed-file=" + self.path("munge", "munged.seed")])
        wait_for("munged", lambda: self.alive("munged", munged) or os.path.exists(socket_path), 15)

        host = socket.gethostname().split(".")[0]
        with open(self.path("slurm.conf"), "w") as f:
            f.write("\n".join([
                "ClusterName=tessaly",
                "SlurmctldHost=%s(127.0.0.1)" % host,
                "SlurmctldPort=%d" % free_port(),
                "SlurmdPort=%d" % free_port(),
                "SlurmUser=root",
                "SlurmdUser=root",
                "AuthType=auth/munge",
                "CredType=cred/munge",
                "AuthInfo=socket=" + socket_path,
                "StateSaveLocation=" + self.path("state"),
                "SlurmdSpoolDir=" + self.path("spool"),
                "SlurmctldPidFile=" + self.path("slurmctld.pid"),
                "SlurmdPidFile=" + self.path("slurmd.pid"),
                "SlurmctldLogFile=" + self.path("log", "slurmctld.log"),
                "SlurmdLogFile=" + self.path("log", "slurmd.log"),
                "ProctrackType=proctrack/linuxproc",
                "TaskPlugin=task/none",
                "SelectType=select/cons_tres",
                "SelectTypeParameters=CR_Core",
                "SchedulerType=sched/builtin",
                "ReturnToService=2",
                "MpiDefault=none",
                "JobCompType=jobcomp/none",
                "JobAcctGatherType=jobacct_gather/none",
                "AccountingStorageType=accounting_storage/none",
                "NodeName=tessalynode NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN" % os.cpu_count(),
                "PartitionName=local Nodes=ALL Default=YES MaxTime=INFINITE State=UP",
            ]) + "\n")
        conf = self.path("slurm.conf")
        controller = self.spawn("slurmctld", ["slurmctld", "-D", "-c", "-f", conf])
        node = self.spawn("slurmd", ["slurmd", "-D", "-N", "tessalynode", "-f", conf])

        def idle():
            self.alive("slurmctld", controller)
            self.alive("slurmd", node)
            state = self.run(["sinfo", "-h", "-o", "%t"]).stdout.split()
            return state == ["idle"]

        wait_for("the node to be idle", idle, 40)

    def stop(self):
        if self.daemons:
            subprocess.run(["scancel", "--full", "--user=root"], env=self.env, capture_output=True, timeout=10)
        # The node daemon and its job steps first, the controller, then munged.
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait(timeout=10)
        self.daemons = []


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    cli = os.path.abspath(sys.argv[1])
    document = os.path.join(os.path.abspath(sys.argv[2]), "pt-text.psd")
    missing = [p for p in PROGRAMS if shutil.which(p) is None]
    if missing:
        print("SKIPPED: Slurm test: %s not installed (scripts/setup installs slurm-wlm and munge)"
              % ", ".join(missing), flush=True)
        return 77
    if not os.path.isfile(document):
        print("SKIPPED: Slurm test: the fixture %s is missing" % document, flush=True)
        return 77

    folder = tempfile.mkdtemp(prefix="tessaly-slurm-")
    cluster = Cluster(os.path.join(folder, "cluster"))
    try:
        # munged checks that everyone may pass through every folder above its socket.
        os.chmod(folder, 0o755)
        os.makedirs(cluster.folder)
        os.chmod(cluster.folder, 0o755)
        batch = os.path.join(folder, "batch")
        os.makedirs(batch)
        table = make_batch(batch)
        export = [cli, "export", document, "--data", table, "--targets", "png,psd"]

        local = subprocess.run(export + ["--out", os.path.join(folder, "local"), "--manifest",
                                         os.path.join(folder, "local.jsonl")],
                               capture_output=True, text=True, timeout=60)
        if local.returncode != 1 or "读取图片失败" not in local.stderr:
            fail("the local run should fail one group only:\n" + local.stdout + local.stderr)

        cluster.start()
        shared = os.path.join(folder, "shared")
        manifests = os.path.join(folder, "manifests")
        os.makedirs(manifests)
        # The README's recipe: one line, the shard and its manifest from the array task.
        command = " ".join(["'%s'" % part for part in export] +
                           ["--out", "'%s'" % shared, "--shard", "slurm",
                            "--manifest", "'%s'" % os.path.join(manifests, "{shard}.jsonl")])
        submitted = cluster.run(["sbatch", "--parsable", "--array=0-%d" % (SHARDS - 1), "--chdir=" + folder,
                                 "--output=" + os.path.join(cluster.folder, "log", "task-%a.out"),
                                 "--wrap", command])
        if submitted.returncode != 0:
            fail("sbatch refused the job: " + submitted.stderr + "\n" + cluster.logs())
        job = submitted.stdout.strip().split(";")[0]
        print("submitted array job %s of %d shards (%.1f s in)" % (job, SHARDS, time.monotonic() - started))

        def finished():
            queue = cluster.run(["squeue", "-h", "-j", job, "-o", "%i %t"])
            return queue.returncode == 0 and queue.stdout.strip() == ""

        wait_for("the array job to finish", finished, 90)
        shard_manifests = sorted(os.path.join(manifests, name) for name in os.listdir(manifests))
        expected_names = ["%d.jsonl" % k for k in range(SHARDS)]
        if [os.path.basename(p) for p in shard_manifests] != expected_names:
            fail("manifests %s, not %s\n%s" % (os.listdir(manifests), expected_names, cluster.logs()))

        local_tree, shared_tree = tree(os.path.join(folder, "local")), tree(shared)
        if local_tree != shared_tree:
            fail("the shards wrote another tree:\nonly local: %s\nonly shards: %s\ndiffering: %s" % (
                sorted(set(local_tree) - set(shared_tree)), sorted(set(shared_tree) - set(local_tree)),
                sorted(k for k in set(local_tree) & set(shared_tree) if local_tree[k] != shared_tree[k])))
        local_records, (local_summary,) = manifest_lines([os.path.join(folder, "local.jsonl")])
        shard_records, shard_summaries = manifest_lines(shard_manifests)
        if local_records != shard_records:
            fail("the shards' manifests list other outputs or failures than the local run's")
        if sorted(s["shard"] for s in shard_summaries) != ["%d/%d" % (k, SHARDS) for k in range(SHARDS)]:
            fail("shard summaries: %s" % shard_summaries)
        for key in ("groupsDone", "filesWritten", "groupsFailed"):
            if sum(s[key] for s in shard_summaries) != local_summary[key]:
                fail("the shards' %s add up to %d, the local run's is %d" % (
                    key, sum(s[key] for s in shard_summaries), local_summary[key]))
        written = sum(1 for r in local_records if r["type"] == "output")
        failed = sum(1 for r in local_records if r["type"] == "failure")
        print("%d passed, 0 failed: %d shards on Slurm wrote the %d files and %d failure of one local run "
              "(%.1f s)" % (1, SHARDS, written, failed, time.monotonic() - started), flush=True)
        return 0
    except subprocess.TimeoutExpired as e:
        fail("timed out: %s\n%s" % (e.cmd, cluster.logs() if cluster.daemons else ""))
    finally:
        cluster.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
