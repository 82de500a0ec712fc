// A stand-in language model on loopback for the agents' checks. It speaks
// OpenAI's chat completions (Copilot CLI and Qwen Code), streamed or not:
// asked with tools, it first calls the one whose name says shell (Droid's
// Execute too) with COMMAND, and answers "done" once the agent has run it
// (or refused it); asked without tools, it answers "done". Where the tool
// takes a risk level, it gives the one the prompt names ("risk=low"), else
// medium.
//   node fake_model.mjs PORT_FILE COMMAND   writes its port to PORT_FILE
import http from "node:http";
import fs from "node:fs";

const [portFile, command] = process.argv.slice(2);

function reply(request) {
  const messages = request.messages || [];
  const tools = (request.tools || []).map((t) => t.function || t);
  const shell = tools.find((t) => /shell|bash|^execute$/i.test(t.name));
  if (!shell || messages.some((m) => m.role === "tool")) return { role: "assistant", content: "done" };
  const args = { command };
  const properties = (shell.parameters && shell.parameters.properties) || {};
  if ("description" in properties) args.description = "make a file";
  if ("summary" in properties) args.summary = "Make a new file";
  if ("riskLevel" in properties) {
    const asked = JSON.stringify(messages.filter((m) => m.role === "user")).match(/risk=(low|medium|high)/);
    args.riskLevel = asked ? asked[1] : "medium";
    args.riskLevelReason = "It creates one file in the project.";
  }
  return {
    role: "assistant",
    content: null,
    tool_calls: [{ id: "call_1", type: "function", function: { name: shell.name, arguments: JSON.stringify(args) } }],
  };
}

const server = http.createServer((req, res) => {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    if (req.method === "GET") {  // the model list
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ object: "list", data: [{ id: "fake", object: "model", owned_by: "brisel" }] }));
    }
    let request = {};
    try { request = JSON.parse(body); } catch {}
    const message = reply(request);
    const finish = message.tool_calls ? "tool_calls" : "stop";
    const head = { id: "chatcmpl-1", created: 1, model: request.model || "fake" };
    const usage = { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 };
    if (!request.stream) {
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ ...head, object: "chat.completion", usage,
        choices: [{ index: 0, message, finish_reason: finish }] }));
    }
    const delta = message.tool_calls
      ? { role: "assistant", tool_calls: message.tool_calls.map((call, index) => ({ index, ...call })) }
      : { role: "assistant", content: message.content };
    const chunk = (choice, extra = {}) =>
      `data: ${JSON.stringify({ ...head, object: "chat.completion.chunk", choices: [choice], ...extra })}\n\n`;
    res.writeHead(200, { "content-type": "text/event-stream" });
    res.write(chunk({ index: 0, delta, finish_reason: null }));
    res.write(chunk({ index: 0, delta: {}, finish_reason: finish }, { usage }));
    res.end("data: [DONE]\n\n");
  });
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(portFile, String(server.address().port)));
