#!/usr/bin/env python3
"""Random kill-and-pause trials of `delist-cli schedule run` against market-sim.

Each trial starts a fresh market-sim (its shop kept in a state file), adds one to three jobs due
now, and starts a run that is, at a random moment, killed (SIGKILL), paused (SIGSTOP) while other
runs take its jobs over and resumed, or left alone; runs in parallel, and the sim itself killed
and restarted on its state file, are mixed in. Then runs go on until no job leaves an item off
sale or to be carried out. A trial fails when an item a job touched ends off sale, or is taken off sale more than once
for its job. Bounded (--trials, 100 by default) and not part of CI:

    tools/relist_trials.py --build build --trials 100 --seed 1
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

CLIENT_ID = "47395061"
CLIENT_SECRET = "7e41c9d05b28f3a6e17d4c90b25a8f3e"
LEASE_SECONDS = 2


class Sim:
    def __init__(self, binary, state, port=0):
        self.binary = binary
        self.state = state
        self.start(port)

    def start(self, port):
        self.process = subprocess.Popen(
            [self.binary, "--port", str(port), "--latency-ms", "20", "--state", self.state],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = int(self.process.stdout.readline())

    def kill(self):
        self.process.kill()
        self.process.wait()

    def restart(self):
        self.kill()
        for _ in range(50):
            try:
                self.start(self.port)
                return
            except ValueError:  # the port is not free yet
                time.sleep(0.1)
        raise RuntimeError("market-sim does not start again")

    def get(self, path, data=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.read().decode()

    def session(self):
        shown = self.get(f"/oauth2/authorize?response_type=code&client_id={CLIENT_ID}&state=t")
        code = shown.split("code=", 1)[1].strip()
        form = urllib.parse.urlencode({"grant_type": "authorization_code", "client_id": CLIENT_ID,
                                       "client_secret": CLIENT_SECRET, "code": code})
        return json.loads(self.get("/oauth2/token", form.encode()))["access_token"]

    def journal(self):
        return self.get("/shop/journal").splitlines()


def cli_env(sim, data_dir, session):
    env = dict(os.environ)
    host = f"127.0.0.1:{sim.port}"
    env.update({"DELIST_DATA_DIR": data_dir, "DELIST_SESSION": session,
                "DELIST_GATEWAY_HOST": host, "DELIST_OAUTH_HOST": host,
                "DELIST_SEARCH_HOST": host, "DELIST_ITEM_HOST": host,
                "DELIST_JOB_LEASE_SECONDS": str(LEASE_SECONDS),
                "DELIST_WRITE_CALLS_PER_SECOND": "50",
                "DBUS_SESSION_BUS_ADDRESS": "", "ASAN_OPTIONS": "detect_leaks=0"})
    return env


def start_run(cli, sim, data_dir, session):
    return subprocess.Popen([cli, "schedule", "run"], env=cli_env(sim, data_dir, session),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def jobs(cli, sim, data_dir, session):
    listed = subprocess.run([cli, "schedule", "list", "--format", "json"],
                            env=cli_env(sim, data_dir, session), capture_output=True, text=True)
    return json.loads(listed.stdout)["jobs"]


def on_sale(cli, sim, data_dir, session):
    shop = subprocess.run([cli, "shop", "--format", "json"], env=cli_env(sim, data_dir, session),
                          capture_output=True, text=True)
    return {item["item_id"] for item in json.loads(shop.stdout)["items"]}


def trial(n, rng, cli, sim_binary, figures):
    with tempfile.TemporaryDirectory(prefix="relist-trial-") as folder:
        data_dir = os.path.join(folder, "data")
        sim = Sim(sim_binary, os.path.join(folder, "sim.state"))
        try:
            session = sim.session()
            items = sorted(on_sale(cli, sim, data_dir, session))
            chosen = rng.sample(items, rng.randint(1, 3))
            for item in chosen:
                added = subprocess.run([cli, "schedule", "add", "--item", item, "--at", "now"],
                                       env=cli_env(sim, data_dir, session), capture_output=True)
                if added.returncode != 0:
                    raise RuntimeError(added.stderr.decode())

            action = rng.choice(["kill", "pause", "none", "parallel", "sim"])
            figures[action] = figures.get(action, 0) + 1
            first = start_run(cli, sim, data_dir, session)
            time.sleep(rng.uniform(0, 0.8))
            if action == "kill":
                first.kill()
            elif action == "pause":
                first.send_signal(signal.SIGSTOP)
                # Past the lease: another run takes the paused one's jobs over.
                time.sleep(rng.uniform(0, LEASE_SECONDS + 1.5))
                start_run(cli, sim, data_dir, session).wait(120)
                first.send_signal(signal.SIGCONT)
            elif action == "parallel":
                start_run(cli, sim, data_dir, session).wait(120)
            elif action == "sim":
                sim.restart()
            first.wait(120)

            # Later runs (the timer's) until no job is left to carry out or leaves an item off
            # sale. A take-off without an answer whose item is still on sale is read back for
            # minutes: it stays; one whose item is off sale is put back by the next run.
            for _ in range(10):
                selling = on_sale(cli, sim, data_dir, session)
                if not any(j["state"] in ("planned", "delisted", "listing") or
                           (j["state"] == "delisting" and j["item_id"] not in selling)
                           for j in jobs(cli, sim, data_dir, session)):
                    break
                time.sleep(LEASE_SECONDS + 0.5)
                start_run(cli, sim, data_dir, session).wait(120)

            final = jobs(cli, sim, data_dir, session)
            selling = on_sale(cli, sim, data_dir, session)
            journal = sim.journal()
            failed = False
            for item in chosen:
                taken = sum(1 for line in journal if line.endswith(f" delisting {item}"))
                figures["taken_off"] = figures.get("taken_off", 0) + taken
                if item not in selling:
                    figures["off_sale"] = figures.get("off_sale", 0) + 1
                    print(f"trial {n}: item {item} OFF SALE ({action})", file=sys.stderr)
                    failed = True
                if taken > 1:
                    figures["twice"] = figures.get("twice", 0) + 1
                    print(f"trial {n}: item {item} taken off {taken} times", file=sys.stderr)
                    failed = True
            for job in final:
                figures[job["state"]] = figures.get(job["state"], 0) + 1
            figures["jobs"] = figures.get("jobs", 0) + len(chosen)
            return not failed
        finally:
            sim.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--trials", type=int, default=100)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not 1 <= args.trials <= 1000:
        parser.error("--trials goes from 1 to 1000")
    cli = os.path.join(args.build, "src", "cli", "delist-cli")
    sim = os.path.join(args.build, "tools", "market-sim", "market-sim")
    rng = random.Random(args.seed)
    figures = {}
    failures = 0
    for n in range(1, args.trials + 1):
        if not trial(n, rng, cli, sim, figures):
            failures += 1
    print(f"{args.trials} trials, {failures} failed")
    print("actions: " + ", ".join(f"{k} {figures.get(k, 0)}"
                                  for k in ("kill", "pause", "none", "parallel", "sim")))
    print(f"jobs {figures.get('jobs', 0)}: " + ", ".join(
        f"{k} {figures.get(k, 0)}"
        for k in ("done", "failed", "planned", "delisting", "delisted", "listing")))
    print(f"take-offs {figures.get('taken_off', 0)}, items off sale at the end "
          f"{figures.get('off_sale', 0)}, items taken off twice {figures.get('twice', 0)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
