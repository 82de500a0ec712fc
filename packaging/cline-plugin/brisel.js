// Brisel for Cline: before each tool call, asks brisel-bridge whether the
// user allows it from the notch, and hands the bridge's answer to Cline. A
// thin carrier: whether to ask and what to answer is the bridge's (it asks
// only where Cline itself would ask); nothing here may throw into the agent,
// and without a bridge or an answer Cline keeps its own behaviour.
//
// Install by hand: copy this file into ~/.cline/plugins/; brisel-bridge is
// then found on PATH. `brisel-setup install cline` writes it with the
// bridge's path filled in, beside hook files for the session's events and
// the MCP server.
import { spawn } from "node:child_process";

const BRIDGE = "brisel-bridge";

function runBridge(event) {
  return new Promise((resolve) => {
    let output = "";
    const child = spawn(BRIDGE, ["cline", "beforeTool"], { stdio: ["pipe", "pipe", "ignore"] });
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
        const answer = await runBridge({
          hook_event_name: "beforeTool",
          tool_name: call.toolName,
          tool_input: context.input,
          tool_call_id: call.toolCallId,
          conversation_id: context.snapshot && context.snapshot.conversationId,
        });
        const verdict = JSON.parse(answer.trim() || "null");
        return verdict && typeof verdict === "object" ? verdict : undefined;
      } catch {
        return undefined;
      }
    },
  },
};
