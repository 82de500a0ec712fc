// Brisel for OpenCode and Kilo: forwards the agent's events to brisel-bridge
// and hands a permission request to the notch, the bridge's answer back to
// the agent. A thin carrier: what to ask and what to answer is the bridge's;
// nothing here may throw into the agent, and without a bridge or an answer
// the agent keeps its own behaviour.
//
// Install by hand: copy this file into ~/.config/opencode/plugins/ (Kilo:
// ~/.config/kilo/plugins/); brisel-bridge is then found on PATH.
// `brisel-setup install opencode` (or kilo) writes it with the three
// settings below filled in: the bridge's path, the agent, the events.
import { spawn, spawnSync } from "node:child_process";

const BRIDGE = "brisel-bridge";
const AGENT = /kilo/i.test(process.execPath) ? "kilo" : "opencode";
const FORWARDED = ["session.idle", "session.error", "question.asked", "permission.replied"];
// `run` answers a permission request itself as soon as the event handlers
// yield: there the bridge runs before the handler's first await.
const HEADLESS = process.argv.includes("run");
// A bridge still running after these is ended, and the agent goes on as
// without an answer: a question waits for the click (45 s), an event is
// only handed to the app.
const ASK_MS = 50000;
const TELL_MS = 10000;

function runBridge(type, properties) {
  const input = JSON.stringify(properties);
  const limits = { timeout: type === "permission.asked" ? ASK_MS : TELL_MS, killSignal: "SIGKILL" };
  if (HEADLESS) {
    const done = spawnSync(BRIDGE, [AGENT, type], { input, encoding: "utf8", stdio: ["pipe", "pipe", "ignore"], ...limits });
    return Promise.resolve(done.error ? "" : done.stdout || "");
  }
  return new Promise((resolve) => {
    let output = "";
    const child = spawn(BRIDGE, [AGENT, type], { stdio: ["pipe", "pipe", "ignore"], ...limits });
    child.on("error", () => resolve(""));
    child.stdout.on("data", (chunk) => (output += chunk));
    child.on("close", () => resolve(output));
    child.stdin.on("error", () => {});
    child.stdin.end(input);
  });
}

export const Brisel = async ({ client }) => {
  const failed = new Set();  // sessions whose error was forwarded: their next idle is not
  return {
    config: async (config) => {
      try {
        config.mcp = config.mcp || {};
        if (!config.mcp.brisel) {
          config.mcp.brisel = { type: "local", command: [BRIDGE, "mcp", AGENT], timeout: 90000 };
        }
      } catch {}
    },
    event: async ({ event }) => {
      try {
        const properties = event.properties || {};
        if (event.type === "permission.asked") {
          const verdict = JSON.parse((await runBridge(event.type, properties)).trim() || "null");
          if (verdict && verdict.response) {
            await client.postSessionIdPermissionsPermissionId({
              path: { id: properties.sessionID, permissionID: properties.id },
              body: verdict,
            });
          }
        } else if (FORWARDED.includes(event.type)) {
          if (event.type === "session.error") failed.add(properties.sessionID);
          if (event.type === "session.idle" && failed.delete(properties.sessionID)) return;
          await runBridge(event.type, properties);
        }
      } catch {}
    },
  };
};
