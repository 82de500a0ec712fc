// The shipped JavaScript plugins against a bridge that never exits: each
// ends it after its time-out and lets the agent go on without an answer.
// The time-outs are shortened in a copy of each plugin; the rest is the
// shipped text. `node hung_bridge.mjs <source dir> [run]`: with "run" the
// OpenCode plugin takes its synchronous path, as under `opencode run`.
import { mkdtempSync, writeFileSync, readFileSync, chmodSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { execSync } from "node:child_process";
import { pathToFileURL } from "node:url";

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
  const copy = (plugin, name, settings) => {
    let text = readFileSync(join(source, plugin), "utf8");
    for (const [setting, value] of Object.entries(settings)) {
      const line = new RegExp(`\\nconst ${setting} = [0-9]+;\\n`);
      if (!line.test(text)) throw new Error(`${plugin} has no ${setting}`);
      text = text.replace(line, `\nconst ${setting} = ${value};\n`);
    }
    writeFileSync(join(work, name), text);
    return import(pathToFileURL(join(work, name)));
  };
  const alive = () => {
    let pids = [];
    try { pids = readFileSync(join(work, "pids"), "utf8").trim().split("\n").filter(Boolean); } catch {}
    return pids.filter((pid) => { try { process.kill(Number(pid), 0); return true; } catch { return false; } });
  };
  const check = async (what, call, limitMs) => {
    const start = Date.now();
    let result;
    try { result = await call(); } catch (e) { result = e; }
    const ms = Date.now() - start;
    const ok = result === undefined && ms < limitMs && alive().length === 0;
    console.log(`${ok ? "ok" : "FAIL"}: ${what}: ended in ${ms} ms, returned ${String(result)}, ${alive().length} bridge(s) left`);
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
} finally {
  try { execSync(`pkill -KILL -f '${work}/brisel-bridge' || true`); } catch {}
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
