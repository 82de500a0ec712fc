#!/usr/bin/env python3
"""Benchmarks brisel-acp against its floor, a plain relay (bench/acp_floor.c)
that copies both ways with the same pipes and looks at nothing. Each round
runs both (A B A B ...) on the same workloads, with the editor's side a file
in and a pipe out, and the agent bench/acp_agent.c:

  small  100,000 small notifications each way
  big    a 10 MiB line each way

and prints the median wall time of each, their ratio and each one's peak
memory. Then it measures how long a question takes from the agent's
request to the app: the harness is the app, the stand-in agent sends the
request when told.

    python3 bench/acp.py [--rounds 15]
"""
import argparse
import os
import socket
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "bench")
BUILD = os.path.join(ROOT, "build")
ACP = os.path.join(BUILD, "brisel-acp")
AGENT_STAND_IN = os.path.join(BUILD, "brisel-fake-acp-agent")
SMALL = 100000
BIG = 10 << 20


def sh(*cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build(work):
    sh("cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", BUILD, "-j2", "--target", "brisel-acp", "brisel-fake-acp-agent",
       stdout=subprocess.DEVNULL)
    tools = {}
    for name, source in (("floor", "acp_floor.c"), ("agent", "acp_agent.c"), ("measure", "measure.c")):
        tools[name] = os.path.join(work, name)
        sh("cc", "-O2", "-o", tools[name], os.path.join(BENCH, source))
    return tools


def inputs(work):
    """The editor's side of each workload."""
    small = os.path.join(work, "small.jsonl")
    with open(small, "w") as f:
        line = '{"jsonrpc":"2.0","method":"$/progress","params":{"token":"t1","value":{"kind":"report","message":"hello"}}}\n'
        f.write(line * SMALL)
    big = os.path.join(work, "big.jsonl")
    with open(big, "w") as f:
        head = '{"jsonrpc":"2.0","id":1,"method":"session/prompt","params":{"sessionId":"s1","prompt":[{"type":"text","text":"'
        tail = '"}]}}\n'
        f.write(head + "x" * (BIG - len(head) - len(tail)) + tail)
    return {"small": small, "big": big}


def run(tools, relay, workload, stdin_path):
    """One run; (wall s, peak RSS KB)."""
    count = str(SMALL) if workload == "small" else str(BIG)
    cmd = ["sh", "-c", 'exec "$0" "$@" | cat >/dev/null'] + relay + ["--", tools["agent"], workload, count]
    out = subprocess.run([tools["measure"], stdin_path, "-"] + cmd, check=True, capture_output=True, text=True).stdout
    wall, _cpu, rss, _faults, status = out.split()
    if status != "0":
        raise SystemExit(f"{relay[0]} {workload}: status {status}")
    return float(wall), int(rss)


def question_latency(home, samples):
    """Milliseconds from the agent's request to the app's reading it."""
    folder = os.path.join(home, "Library", "Application Support", "Brisel")
    os.makedirs(folder, exist_ok=True)
    app = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    app.bind(os.path.join(folder, "agents.sock"))
    app.listen(16)
    control = os.path.join(home, "control")
    os.mkfifo(control)
    relay = subprocess.Popen([ACP, "--source", "bench", "--", AGENT_STAND_IN, control, os.path.join(home, "log")],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=home))
    fifo = os.open(control, os.O_RDWR)
    options = ('[{"optionId":"once","name":"Yes","kind":"allow_once"},'
               '{"optionId":"no","name":"No","kind":"reject_once"}]')
    took = []
    for i in range(samples):
        request = ('{"jsonrpc":"2.0","id":%d,"method":"session/request_permission","params":{"sessionId":"s1",'
                   '"toolCall":{"toolCallId":"t%d","title":"ls"},"options":%s}}\n' % (i, i, options))
        start = time.perf_counter()
        os.write(fifo, request.encode())
        conn, _ = app.accept()
        got = b""
        while not got.endswith(b"\n"):
            got += conn.recv(65536)
        took.append((time.perf_counter() - start) * 1000)
        conn.sendall(b'{"decision":"allow"}\n')
        conn.close()
    os.write(fifo, b"!exit 0\n")
    relay.stdin.close()
    relay.wait()
    took.sort()
    return statistics.median(took), took[int(len(took) * 0.95)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        tools = build(work)
        files = inputs(work)
        contenders = {"brisel-acp": [ACP, "--source", "bench"], "floor": [tools["floor"]]}
        print("| workload | floor | brisel-acp | ratio | floor peak | brisel-acp peak |")
        print("|---|---:|---:|---:|---:|---:|")
        for workload in ("small", "big"):
            walls = {name: [] for name in contenders}
            peaks = {name: 0 for name in contenders}
            for _ in range(args.rounds):
                for name, relay in contenders.items():
                    wall, rss = run(tools, relay, workload, files[workload])
                    walls[name].append(wall)
                    peaks[name] = max(peaks[name], rss)
            floor = statistics.median(walls["floor"])
            acp = statistics.median(walls["brisel-acp"])
            what = "100,000 notifications each way" if workload == "small" else "a 10 MiB line each way"
            print(f"| {what} | {floor * 1000:.1f} ms | {acp * 1000:.1f} ms | {acp / floor:.2f} | "
                  f"{peaks['floor'] / 1024:.1f} MiB | {peaks['brisel-acp'] / 1024:.1f} MiB |")
        home = os.path.join(work, "home")
        os.makedirs(home)
        median, p95 = question_latency(home, 200)
        print(f"\nA question from the agent's request to the app: median {median:.3f} ms, 95th percentile {p95:.3f} ms")


if __name__ == "__main__":
    main()
