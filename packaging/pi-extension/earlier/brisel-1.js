// Brisel for Pi: tells the notch what Pi does and, in the mode "ask", has
// it asked before Pi changes anything. A thin carrier: it runs
// brisel-bridge with each event's fields and hands back what the bridge
// prints, which says what to do (run the tool, block it with a reason, or
// ask in Pi's own dialog); nothing here decides, nothing may throw into
// Pi, and it imports no package, so that every Pi loads it.
//
// Install by hand: copy this file into ~/.pi/agent/extensions/
// ($PI_CODING_AGENT_DIR/extensions); brisel-bridge is then found on PATH,
// and the notch is only told. `brisel-setup install pi [--ask]` writes it
// with the settings below filled in.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";

const BRIDGE = "brisel-bridge";
const MODE = "tell";
// What a tool call is told when the bridge had to be ended in the mode
// "ask": it may have been asked, and nobody answered.
const UNANSWERED = "Non è stato possibile chiedere all'isola di Brisel";
// A bridge still running after these is ended: a question waits for the
// click (45 s for each read of the reply), an event is only handed over.
const ASK_MS = 50000;
const TELL_MS = 10000;

// Runs the bridge for `event` with `fields` on its standard input; its
// standard output, and whether it was ended by the time limit.
function runBridge(event, fields, ms, signal) {
  return new Promise((resolve) => {
    let output = "";
    let child;
    try {
      child = spawn(BRIDGE, ["pi", event], { stdio: ["pipe", "pipe", "ignore"], timeout: ms, killSignal: "SIGKILL", signal });
    } catch {
      resolve({ output: "", ended: false });
      return;
    }
    child.on("error", () => {});
    child.stdout.on("data", (chunk) => (output += chunk));
    child.on("close", (code, killed) => resolve({ output, ended: killed === "SIGKILL" }));
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify(fields));
  });
}

// The end of Pi's work on a prompt: agent_settled from Pi 0.80.4 on, which
// comes once; before, agent_end. The version is the one in the package.json
// above the running Pi.
function endEvent() {
  try {
    for (let dir = dirname(process.argv[1]); dir !== dirname(dir); dir = dirname(dir)) {
      let pkg;
      try {
        pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
      } catch {
        continue;
      }
      if (!String(pkg.name).endsWith("pi-coding-agent")) continue;
      const [major, minor, patch] = String(pkg.version).split(".").map((n) => parseInt(n, 10));
      const settles = major > 0 || minor > 80 || (minor === 80 && patch >= 4);
      return settles ? "agent_settled" : "agent_end";
    }
  } catch {}
  return "agent_end";
}

export default function (pi) {
  for (const event of ["session_start", "session_shutdown", endEvent()]) {
    pi.on(event, async (fields) => {
      try {
        await runBridge(event, fields, TELL_MS);
      } catch {}
    });
  }
  pi.on("tool_call", async (fields, ctx) => {
    try {
      const signal = ctx && ctx.signal;
      const { output, ended } = await runBridge(
        "tool_call",
        { ...fields, brisel_mode: MODE, brisel_ui: ctx && ctx.hasUI ? "yes" : "no" },
        MODE === "ask" ? ASK_MS : TELL_MS,
        signal,
      );
      // Esc: no dialog; the call ends as Pi ends an aborted one.
      if (signal && signal.aborted) return { block: true, reason: "Operation aborted" };
      if (ended && MODE === "ask") return { block: true, reason: UNANSWERED };
      const verdict = JSON.parse(output.trim() || "null");
      if (!verdict || typeof verdict !== "object") return undefined;
      if (verdict.confirm) {
        const yes = await ctx.ui.confirm(verdict.confirm.title, verdict.confirm.message, { signal });
        return yes ? undefined : { block: true, reason: verdict.reason };
      }
      return verdict;
    } catch {
      // In the mode "ask" a call is never let through unasked.
      return MODE === "ask" ? { block: true, reason: UNANSWERED } : undefined;
    }
  });
}
