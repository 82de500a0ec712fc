// Pi's extension in the mode "ask" lets bash, edit and write run only on an
// explicit allow: from the notch (the bridge's {"block": false}) or a yes
// in Pi's own dialog. Every other outcome of the bridge (missing, not
// executable, no output, null, any other non-verdict, a crash, a signal)
// goes to Pi's dialog where Pi has a UI and is blocked where it has none;
// a read, and every call in the mode "tell", goes on as before. The event
// reaches the bridge as well-formed text, lone surrogates and all.
//   node pi_fails_closed.mjs <packaging dir>
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pluginCopy } from "./plugin_copy.mjs";

const work = mkdtempSync(join(tmpdir(), "brisel-pi-"));
let failed = 0;
let loaded = 0;
const UNANSWERED = { block: true, reason: "Non è stato possibile chiedere all'isola di Brisel" };
const REFUSED = { block: true, reason: "Negato nella finestra di Pi" };
const deny = { block: true, reason: "Negato" };
const confirm = { confirm: { title: "T", message: "M" }, reason: "no" };
try {
  // extension(<bridge script or a path>, <mode>): its tool_call handler.
  const extension = async (bridge, mode) => {
    let path = join(work, "absent-bridge");
    if (bridge !== null) {
      path = join(work, `bridge-${loaded}`);
      writeFileSync(path, `#!/bin/sh\ncat >"${work}/event"\n${bridge.script}\n`, { mode: bridge.mode ?? 0o755 });
    }
    const module = await pluginCopy(process.argv[2], "pi-extension/brisel.js", join(work, `pi-${loaded++}.mjs`),
      { BRIDGE: path, MODE: mode, TELL_MS: 3000, ASK_MS: 3000 });
    const handlers = {};
    module.default({ on: (event, handler) => (handlers[event] = handler) });
    return handlers.tool_call;
  };
  const bash = { type: "tool_call", toolName: "bash", toolCallId: "c1", input: { command: "touch x" } };
  const read = { type: "tool_call", toolName: "read", toolCallId: "c2", input: { path: "/etc/hostname" } };

  // [what, bridge (null: none at that path), mode, call, the dialog shown
  //  with a UI, the result without a UI, with a UI answering yes, answering no]
  const sh = (script, mode) => ({ script, mode });
  const own = [["L'isola di Brisel non ha risposto", "Consentire bash?\n\ntouch x"]];
  const cases = [
    ["allow", sh(`printf '{"block":false}'`), "ask", bash, [], { block: false }, { block: false }, { block: false }],
    ["deny", sh(`printf '%s' '${JSON.stringify(deny)}'`), "ask", bash, [], deny, deny, deny],
    ["the bridge's own dialog", sh(`printf '%s' '${JSON.stringify(confirm)}'`), "ask", bash, [["T", "M"]], "dialog", undefined,
      { block: true, reason: "no" }],
    ["no bridge", null, "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["a bridge that cannot run", sh("exit 0", 0o644), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["no output", sh("exit 0"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["null", sh("echo null"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["an empty object", sh("echo '{}'"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["a list", sh("echo '[]'"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["a string", sh("echo '\"allow\"'"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["a block that is not true", sh(`echo '{"block":"no"}'`), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["half a verdict", sh(`printf '{"block":fa'`), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["a crash", sh("kill -SEGV $$"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["SIGTERM", sh("kill -TERM $$"), "ask", bash, own, UNANSWERED, undefined, REFUSED],
    ["a read, no output", sh("exit 0"), "ask", read, [], undefined, undefined, undefined],
    ["told only, no output", sh("exit 0"), "tell", bash, [], undefined, undefined, undefined],
    ["told only, no bridge", null, "tell", bash, [], undefined, undefined, undefined],
  ];
  for (const [what, bridge, mode, call, dialog, ...expected] of cases) {
    const handler = await extension(bridge, mode);
    for (const [ui, answer, want] of [[false, null, expected[0]], [true, true, expected[1]], [true, false, expected[2]]]) {
      if (!ui && want === "dialog") continue;  // the bridge asks for a dialog only where Pi has a UI
      const asked = [];
      const ctx = { hasUI: ui, ui: { confirm: async (title, message) => (asked.push([title, message]), answer) } };
      let result;
      try { result = await handler(call, ctx); } catch (e) { result = `threw ${e}`; }
      const ok = JSON.stringify(result) === JSON.stringify(want) &&
        (!ui || JSON.stringify(asked) === JSON.stringify(dialog));
      console.log(`${ok ? "ok" : "FAIL"}: ${what}, ${ui ? `a UI answering ${answer ? "yes" : "no"}` : "no UI"}: ` +
        `returned ${JSON.stringify(result)}, asked ${JSON.stringify(asked)}`);
      if (!ok) failed++;
    }
  }

  // A lone surrogate, in a value and in a key, reaches the bridge as U+FFFD
  // in well-formed JSON text, and the call is asked about.
  const handler = await extension(sh(`printf '{"block":false}'`), "ask");
  const odd = { ...bash, input: { command: "touch x # \ud800", ["k\udc00"]: ["\udbff\udfff", "\udfff"] } };
  const result = await handler(odd, { hasUI: false });
  const sent = readFileSync(join(work, "event"));
  let parsed = null;
  try { parsed = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(sent)); } catch {}
  const ok = parsed && !sent.toString("latin1").includes("\\ud") && parsed.input.command === "touch x # \ufffd" &&
    JSON.stringify(parsed.input["k\ufffd"]) === JSON.stringify(["\udbff\udfff", "\ufffd"]) &&
    parsed.brisel_mode === "ask" && JSON.stringify(result) === JSON.stringify({ block: false });
  console.log(`${ok ? "ok" : "FAIL"}: lone surrogates: the bridge read ${sent.toString("utf8")}`);
  if (!ok) failed++;
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
