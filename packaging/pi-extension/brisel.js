// Brisel for Pi: tells the notch what Pi does and, in the mode "ask", has
// it asked before Pi changes anything. A thin carrier: it runs
// brisel-bridge with each event's fields and hands back what the bridge
// prints, which says what to do (run the tool, block it with a reason, or
// ask in Pi's own dialog); nothing here decides, but Pi reads silence as a
// go-ahead, so a call the user chose to be asked about runs on nothing but
// an explicit allow. Nothing may throw into Pi, and it imports no package,
// so that every Pi loads it.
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
// The tools the notch is asked about in the mode "ask": such a call runs
// only on an allow from the notch or a yes in Pi's own dialog. Every other
// outcome (no output, anything but a verdict, a missing or crashed bridge,
// the time limit) has no decision, and Pi's own dialog asks where it has a
// UI; without one the call is blocked with UNANSWERED.
const ASKED = ["bash", "edit", "write"];
const UNANSWERED = "Non è stato possibile chiedere all'isola di Brisel";
// Pi's own dialog: its title, and what a call refused there is told.
const DIALOG = "L'isola di Brisel non ha risposto";
const REFUSED = "Negato nella finestra di Pi";
// A bridge still running after these is ended: a question waits for the
// click (45 s for each read of the reply), an event is only handed over.
const ASK_MS = 50000;
const TELL_MS = 10000;

// Lone UTF-16 surrogates (which JSON.stringify would write as escapes that
// no JSON reader turns into text) as U+FFFD, as Node writes them anyway.
const LONE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
const wellFormed = (text) => text.replace(LONE, "\ufffd");

// `fields` as JSON text the bridge can read: well-formed, keys included.
function eventText(fields) {
  return JSON.stringify(fields, (key, value) => {
    if (typeof value === "string") return wellFormed(value);
    if (value && typeof value === "object" && !Array.isArray(value) && Object.keys(value).some((k) => wellFormed(k) !== k)) {
      return Object.fromEntries(Object.entries(value).map(([k, v]) => [wellFormed(k), v]));
    }
    return value;
  });
}

// Runs the bridge for `event` with `fields` on its standard input; what it
// printed, or "" when it could not be started.
function runBridge(event, fields, ms, signal) {
  return new Promise((resolve) => {
    let output = "";
    const child = spawn(BRIDGE, ["pi", event], { stdio: ["pipe", "pipe", "ignore"], killSignal: "SIGKILL", signal });
    // The time limit is ours, not spawn's: Node keeps spawn's timer after a
    // failed start, and Pi's process waits for it before it exits.
    const limit = setTimeout(() => child.kill("SIGKILL"), ms);
    const done = () => {
      clearTimeout(limit);
      resolve(output);
    };
    // A bridge that could not be started; one that could ends with "close".
    child.on("error", () => child.pid === undefined && done());
    child.stdout.on("data", (chunk) => (output += chunk));
    child.on("close", done);
    child.stdin.on("error", () => {});
    child.stdin.end(eventText(fields));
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
    const signal = ctx && ctx.signal;
    const asked = MODE === "ask" && ASKED.includes(fields && fields.toolName);
    try {
      let verdict = null;
      try {
        const output = await runBridge(
          "tool_call",
          { ...fields, brisel_mode: MODE, brisel_ui: ctx && ctx.hasUI ? "yes" : "no" },
          asked ? ASK_MS : TELL_MS,
          signal,
        );
        verdict = JSON.parse(output);
      } catch {}
      // Esc: no dialog; the call ends as Pi ends an aborted one.
      if (signal && signal.aborted) return { block: true, reason: "Operation aborted" };
      if (verdict && typeof verdict === "object" && !Array.isArray(verdict)) {
        if (verdict.block === true || verdict.block === false) return verdict;
        if (verdict.confirm) {
          const yes = await ctx.ui.confirm(verdict.confirm.title, verdict.confirm.message, { signal });
          return yes === true ? undefined : { block: true, reason: verdict.reason };
        }
      }
      if (!asked) return undefined;
      // No decision from the notch: never a silent go-ahead.
      if (!(ctx && ctx.hasUI)) return { block: true, reason: UNANSWERED };
      const input = (fields && fields.input) || {};
      const what = [input.command, input.path].find((v) => typeof v === "string");
      const yes = await ctx.ui.confirm(DIALOG, `Consentire ${fields.toolName}?` + (what ? `\n\n${what}` : ""), { signal });
      return yes === true ? undefined : { block: true, reason: REFUSED };
    } catch {
      return asked ? { block: true, reason: UNANSWERED } : undefined;
    }
  });
}
