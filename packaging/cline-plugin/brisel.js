// Brisel for Cline: hands the answer given in the notch to Cline. Cline's
// hook files can wait for the user but never allow a tool, and a plugin's
// hook can allow one but gets three seconds: so the PreToolUse hook file
// that brisel-setup writes runs brisel-bridge, which asks the notch (only
// where Cline itself would ask) and records the answer; before the same
// tool call runs, this plugin asks the bridge for that answer and hands it
// to Cline unchanged. A thin carrier: nothing here decides, nothing may
// throw into the agent, and without an answer Cline keeps its own
// behaviour.
//
// Install by hand: copy this file into ~/.cline/plugins/; brisel-bridge is
// then found on PATH (the hook file is needed too: see the README).
// `brisel-setup install cline` writes it with the bridge's path filled in,
// beside the hook files and the MCP server.
import { spawn } from "node:child_process";

const BRIDGE = "brisel-bridge";
// Cline gives a plugin's hook three seconds; the bridge answers this one
// at once (it never contacts the app here), and is ended well before.
const TIMEOUT_MS = 2000;

function runBridge(event) {
  return new Promise((resolve) => {
    let output = "";
    const child = spawn(BRIDGE, ["cline", "beforeTool"], {
      stdio: ["pipe", "pipe", "ignore"],
      timeout: TIMEOUT_MS,
      killSignal: "SIGKILL",
    });
    child.on("error", () => resolve(""));
    child.stdout.on("data", (chunk) => (output += chunk));
    child.on("close", () => resolve(output));
    child.stdin.on("error", () => {});
    child.stdin.end(JSON.stringify(event));
  });
}

export default {
  name: "brisel",
  manifest: { capabilities: ["hooks"] },
  hooks: {
    async beforeTool(context) {
      try {
        const call = context.toolCall || {};
        // The tool call as the hook file saw it: its task and call ids, the
        // tool and its input (the verdict was given for exactly these).
        const answer = await runBridge({
          hook_event_name: "beforeTool",
          taskId: context.snapshot && context.snapshot.conversationId,
          tool_call: { id: call.toolCallId, name: call.toolName, input: context.input },
        });
        const verdict = JSON.parse(answer.trim() || "null");
        return verdict && typeof verdict === "object" ? verdict : undefined;
      } catch {
        return undefined;
      }
    },
  },
};
