// The shipped JavaScript plugins and Pi's extension against a bridge that
// never exits: each ends it after its time-out and lets the agent go on as
// without an answer (Pi's, in the mode "ask", blocks the call: nobody
// answered it), and Pi's ends it at once when Pi aborts the call.
// The time-outs are shortened in a copy of each plugin; the rest is the
// shipped text. With no bridge to start, Pi's extension answers at once
// and leaves no timer behind that would hold `pi -p` up at its end.
// `node hung_bridge.mjs <source dir> [run]`: with "run" the
// OpenCode plugin takes its synchronous path, as under `opencode run`.
import { mkdtempSync, writeFileSync, readFileSync, chmodSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { execFileSync, execSync } from "node:child_process";
import { pluginCopy } from "./plugin_copy.mjs";

const source = process.argv[2];
const work = mkdtempSync(join(tmpdir(), "brisel-plugins-"));
let failed = 0;
try {
  // A bridge that takes its input and never answers.
  writeFileSync(join(work, "brisel-bridge"), "#!/bin/sh\necho $$ >>\"$BRISEL_TEST_PIDS\"\nexec sleep 600\n");
  chmodSync(join(work, "brisel-bridge"), 0o755);
  process.env.PATH = `${work}:${process.env.PATH}`;
  process.env.BRISEL_TEST_PIDS = join(work, "pids");

  // copy <plugin> <name> <setting=value...>: the plugin with shorter time-outs.
  const copy = (plugin, name, settings) => pluginCopy(source, plugin, join(work, name), settings);
  const alive = () => {
    let pids = [];
    try { pids = readFileSync(join(work, "pids"), "utf8").trim().split("\n").filter(Boolean); } catch {}
    return pids.filter((pid) => { try { process.kill(Number(pid), 0); return true; } catch { return false; } });
  };
  const check = async (what, call, limitMs, expected = undefined) => {
    const start = Date.now();
    let result;
    try { result = await call(); } catch (e) { result = e; }
    const ms = Date.now() - start;
    const ok = JSON.stringify(result) === JSON.stringify(expected) && ms < limitMs && alive().length === 0;
    console.log(`${ok ? "ok" : "FAIL"}: ${what}: ended in ${ms} ms, returned ${JSON.stringify(result)}, ${alive().length} bridge(s) left`);
    if (!ok) failed++;
    for (const pid of alive()) process.kill(Number(pid), "SIGKILL");
  };

  const opencode = await copy("opencode-plugin/brisel.js", "opencode.mjs", { ASK_MS: 1000, TELL_MS: 500 });
  const hooks = await opencode.Brisel({ client: { postSessionIdPermissionsPermissionId: async () => { throw new Error("answered"); } } });
  const mode = process.argv.includes("run") ? "opencode run" : "opencode";
  await check(`${mode}: a permission request`, () =>
    hooks.event({ event: { type: "permission.asked", properties: { sessionID: "s", id: "p" } } }), 5000);
  await check(`${mode}: session.idle`, () =>
    hooks.event({ event: { type: "session.idle", properties: { sessionID: "s" } } }), 5000);

  const cline = (await copy("cline-plugin/brisel.js", "cline.mjs", { TIMEOUT_MS: 500 })).default;
  await check("cline: beforeTool", () =>
    cline.hooks.beforeTool({ snapshot: { conversationId: "c" }, toolCall: { toolCallId: "t", toolName: "x" }, input: {} }), 5000);

  // Pi's extension: a call of bash, told only, then asked; and aborted (Esc).
  const call = { type: "tool_call", toolName: "bash", toolCallId: "c1", input: { command: "touch x" } };
  const tell = (await copy("pi-extension/brisel.js", "pi-tell.mjs", { TELL_MS: 500 })).default;
  const ask = (await copy("pi-extension/brisel.js", "pi-ask.mjs", { MODE: "ask", ASK_MS: 1000 })).default;
  for (const [mode, extension] of [["tell", tell], ["ask", ask]]) {
    const handlers = {};
    extension({ on: (event, handler) => (handlers[event] = handler) });
    await check(`pi, ${mode}: tool_call`, () => handlers.tool_call(call, { hasUI: false }), 5000,
      mode === "ask" ? { block: true, reason: "Non è stato possibile chiedere all'isola di Brisel" } : undefined);
    if (mode === "ask") {
      const esc = new AbortController();
      setTimeout(() => esc.abort(), 200);
      await check("pi, ask: tool_call, Esc", () => handlers.tool_call(call, { hasUI: true, signal: esc.signal }), 900,
        { block: true, reason: "Operation aborted" });
    }
  }

  // No bridge to start: the call is blocked at once, and a process holding
  // nothing else ends at once too, not when the time limit would have come.
  const gone = await copy("pi-extension/brisel.js", "pi-gone.mjs",
    { BRIDGE: join(work, "gone", "brisel-bridge"), MODE: "ask", ASK_MS: 20000, TELL_MS: 20000 });
  const handlers = {};
  gone.default({ on: (event, handler) => (handlers[event] = handler) });
  await check("pi, ask, no bridge: tool_call", () => handlers.tool_call(call, { hasUI: false }), 2000,
    { block: true, reason: "Non è stato possibile chiedere all'isola di Brisel" });
  writeFileSync(join(work, "pi-gone-run.mjs"),
    `const pi = (await import(${JSON.stringify(pathToFileURL(join(work, "pi-gone.mjs")).href)})).default;
     const handlers = {};
     pi({ on: (event, handler) => (handlers[event] = handler) });
     await handlers.session_start({});
     await handlers.tool_call(${JSON.stringify(call)}, { hasUI: false });\n`);
  await check("pi, ask, no bridge: the process ends", () => {
    try {
      execFileSync(process.execPath, [join(work, "pi-gone-run.mjs")], { timeout: 8000, stdio: "ignore" });
      return "ended";
    } catch (e) {
      return e.code === "ETIMEDOUT" ? "still running after 8 s" : `failed: ${e.status}`;
    }
  }, 5000, "ended");
} finally {
  try { execSync(`pkill -KILL -f '${work}/brisel-bridge' || true`); } catch {}
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
