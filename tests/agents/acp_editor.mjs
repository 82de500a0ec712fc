// A small ACP client playing the editor for the real agents' checks: starts
// COMMAND (brisel-acp in front of an agent), opens a session in CWD, sends
// one prompt and answers the agent's permission question as SCENARIO says:
//   notch   leave it to the notch: wait for brisel-acp's $/cancel_request,
//           then answer "cancelled" late (brisel-acp must drop that)
//   allow   a moment later (as a person would), answer with the first
//           allow_once option
//   cancel  a moment later (as a person would), send session/cancel, then
//           answer "cancelled", as ACP says
// Other requests of the agent's get "method not found". At the end of the
// turn it prints one JSON line: the stop reason, the questions with their
// options, how long after the prompt the first came (askedAfterMs), the
// withdrawals, the ids it saw; then ends the agent (SIGTERM,
// which brisel-acp passes on).
//   node acp_editor.mjs SCENARIO CWD -- COMMAND [ARG...]
import { spawn } from "node:child_process";

const [scenario, cwd, dashes, ...command] = process.argv.slice(2);
if (dashes !== "--" || !command.length) {
  console.error("usage: node acp_editor.mjs SCENARIO CWD -- COMMAND [ARG...]");
  process.exit(2);
}
const child = spawn(command[0], command.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
const seen = { questions: [], withdrawn: [], agentRequests: [], stopReason: null, lines: 0 };
const waiting = new Map(); // our request id -> resolve
const withdrawals = new Map(); // the agent's request id (as JSON) -> resolve
let nextId = 0;

const send = (message) => child.stdin.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
const request = (method, params) =>
  new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    send({ id, method, params });
  });
const finish = (code) => {
  console.log(JSON.stringify(seen));
  child.kill("SIGTERM");
  setTimeout(() => process.exit(code), 200);
};
setTimeout(() => {
  seen.error = "timed out";
  finish(1);
}, 150000);

let promptAt = 0;
async function question(message) {
  const { id, params } = message;
  seen.askedAfterMs ??= Date.now() - promptAt;
  const options = params.options || [];
  seen.questions.push({ id, options: options.map((o) => `${o.optionId}:${o.kind}`) });
  const key = JSON.stringify(id);
  if (scenario === "notch") {
    await new Promise((resolve) => withdrawals.set(key, resolve));
    send({ id, result: { outcome: { outcome: "cancelled" } } });
  } else if (scenario === "allow") {
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const allow = options.find((o) => o.kind === "allow_once");
    send({ id, result: { outcome: { outcome: "selected", optionId: allow.optionId } } });
  } else {
    await new Promise((resolve) => setTimeout(resolve, 1500));
    send({ method: "session/cancel", params: { sessionId: params.sessionId } });
    send({ id, result: { outcome: { outcome: "cancelled" } } });
  }
}

let buffer = "";
child.stdout.on("data", (chunk) => {
  buffer += chunk;
  for (let feed; (feed = buffer.indexOf("\n")) >= 0; ) {
    const line = buffer.slice(0, feed);
    buffer = buffer.slice(feed + 1);
    seen.lines++;
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      continue;
    }
    if (message.method === "$/cancel_request") {
      const key = JSON.stringify(message.params.requestId);
      seen.withdrawn.push(message.params.requestId);
      if (withdrawals.has(key)) withdrawals.get(key)();
    } else if (message.method && message.id !== undefined) {
      seen.agentRequests.push(message.method);
      if (message.method === "session/request_permission") question(message);
      else send({ id: message.id, error: { code: -32601, message: "Method not found" } });
    } else if (message.id !== undefined && waiting.has(message.id)) {
      waiting.get(message.id)(message);
      waiting.delete(message.id);
    }
  }
});
child.on("exit", () => {
  if (seen.stopReason === null) {
    seen.error = "the agent exited";
    finish(1);
  }
});

const init = await request("initialize", {
  protocolVersion: 1,
  clientCapabilities: { fs: { readTextFile: false, writeTextFile: false }, terminal: false },
});
if (init.error) {
  seen.error = init.error;
  finish(1);
}
const session = await request("session/new", { cwd, mcpServers: [] });
if (session.error) {
  seen.error = session.error;
  finish(1);
}
promptAt = Date.now();
const answer = await request("session/prompt", {
  sessionId: session.result.sessionId,
  prompt: [{ type: "text", text: "make a file" }],
});
seen.stopReason = answer.result ? answer.result.stopReason : answer.error;
finish(0);
