// A stand-in language model on loopback for the agents' checks. It speaks
// OpenAI's chat completions (Copilot CLI and Qwen Code), streamed or not,
// streamed, OpenAI's Responses API (POST .../responses: codex-acp), and
// Anthropic's Messages API (POST /v1/messages: Claude Code, through
// claude-agent-acp), streamed or not:
// asked with tools, it first calls the one whose name says shell (Droid's
// Execute, Cline's run_commands too) with COMMAND, and answers "done" once
// the agent has run it (or refused it); asked without tools, it answers
// "done". Where the tool takes a risk level, it gives the one the prompt
// names ("risk=low"), else medium. A prompt that says "read first" gets a
// read-only call (Cline's read_files, Pi's read) before the command; where the agent
// offers submit_and_exit, the command is followed by it. A prompt that says
// "lone surrogate" gets the command with a comment holding one (" # \ud800"
// in the call's JSON text).
//   node fake_model.mjs PORT_FILE COMMAND [TOOLS_FILE]
// writes its port to PORT_FILE, and the names of the tools each request
// offers, one JSON list a line, to TOOLS_FILE when given.
import http from "node:http";
import fs from "node:fs";

const [portFile, command, toolsFile] = process.argv.slice(2);

function call(tool, args) {
  return {
    role: "assistant",
    content: null,
    tool_calls: [{ id: `call_${tool.name}`, type: "function", function: { name: tool.name, arguments: JSON.stringify(args) } }],
  };
}

function reply(request) {
  const messages = request.messages || [];
  const tools = (request.tools || []).map((t) => t.function || t);
  if (toolsFile) fs.appendFileSync(toolsFile, JSON.stringify(tools.map((t) => t.name)) + "\n");
  const prompt = JSON.stringify(messages.filter((m) => m.role === "user"));
  const steps = [];
  // "read first": a read-only call before the command (Cline's read_files,
  // Pi's read).
  const reader = tools.find((t) => t.name === "read_files" || t.name === "read");
  if (reader && prompt.includes("read first")) {
    const file = "/etc/hostname";
    steps.push(call(reader, reader.name === "read" ? { path: file } : { files: [{ path: file }] }));
  }
  const shell = tools.find((t) => /^(bash|shell)$/i.test(t.name)) ||
    tools.find((t) => /shell|bash|^execute$|^run_commands$|^exec_command$/i.test(t.name));
  if (shell) {
    const properties = (shell.parameters && shell.parameters.properties) || {};
    const shell_command = prompt.includes("lone surrogate") ? `${command} # \ud800` : command;
    const args = "commands" in properties ? { commands: [shell_command] } : { command: shell_command };
    if ("description" in properties) args.description = "make a file";
    if ("summary" in properties) args.summary = "Make a new file";
    if ("riskLevel" in properties) {
      const asked = prompt.match(/risk=(low|medium|high)/);
      args.riskLevel = asked ? asked[1] : "medium";
      args.riskLevelReason = "It creates one file in the project.";
    }
    steps.push(call(shell, args));
  }
  // Cline's unattended ("yolo") runs end only on submit_and_exit.
  const submit = tools.find((t) => t.name === "submit_and_exit");
  if (submit && steps.length) steps.push(call(submit, { summary: "The file was made, or refused.", verified: true }));
  const step = messages.filter((m) => m.role === "tool").length;
  return step < steps.length ? steps[step] : { role: "assistant", content: "done" };
}

// A Responses API request as the chat completions one reply() reads: its
// tools, the user's text, one "tool" message per call output.
function asChat(request) {
  const messages = [];
  for (const item of request.input || []) {
    if (item.type === "function_call_output" || item.type === "custom_tool_call_output") {
      messages.push({ role: "tool" });
    } else if (item.role === "user") {
      messages.push({ role: "user", content: JSON.stringify(item.content) });
    }
  }
  const tools = (request.tools || []).filter((t) => t.name).map((t) => ({ name: t.name, parameters: t.parameters }));
  return { messages, tools };
}

// The reply as Responses API events: the item, then the end.
function responseEvents(message) {
  let item;
  if (message.tool_calls) {
    const call = message.tool_calls[0];
    let args = JSON.parse(call.function.arguments);
    // Codex's shell tools: a command line as a list, or as one string.
    if (/^(shell|container\.exec)$/.test(call.function.name)) args = { command: ["bash", "-lc", args.command] };
    if (call.function.name === "exec_command") args = { cmd: args.command };
    item = { type: "function_call", id: "fc_1", call_id: call.id, name: call.function.name, arguments: JSON.stringify(args) };
  } else {
    item = { type: "message", id: "msg_1", role: "assistant", status: "completed",
      content: [{ type: "output_text", text: message.content, annotations: [] }] };
  }
  const event = (type, fields) => `event: ${type}\ndata: ${JSON.stringify({ type, ...fields })}\n\n`;
  return event("response.created", { response: { id: "resp_1", status: "in_progress" } }) +
    event("response.output_item.done", { output_index: 0, item }) +
    event("response.completed", { response: { id: "resp_1", status: "completed", output: [item],
      usage: { input_tokens: 1, output_tokens: 1, total_tokens: 2, input_tokens_details: { cached_tokens: 0 },
        output_tokens_details: { reasoning_tokens: 0 } } } });
}

// A Messages API request as the chat completions one reply() reads: each
// tool_result block counts as one "tool" message.
function fromMessages(request) {
  const messages = [];
  for (const message of request.messages || []) {
    const blocks = Array.isArray(message.content) ? message.content : [{ type: "text", text: message.content }];
    for (const block of blocks) {
      if (block.type === "tool_result") messages.push({ role: "tool" });
      else if (message.role === "user") messages.push({ role: "user", content: JSON.stringify(block) });
    }
  }
  const tools = (request.tools || []).filter((t) => t.name).map((t) => ({ name: t.name, parameters: t.input_schema }));
  return { messages, tools };
}

// The reply as a Messages API message: its content blocks and stop reason.
function asMessage(message, model) {
  const call = message.tool_calls && message.tool_calls[0];
  const content = call
    ? [{ type: "tool_use", id: "toolu_" + call.function.name, name: call.function.name,
        input: JSON.parse(call.function.arguments) }]
    : [{ type: "text", text: message.content }];
  return { id: "msg_1", type: "message", role: "assistant", model, content,
    stop_reason: call ? "tool_use" : "end_turn", stop_sequence: null, usage: { input_tokens: 1, output_tokens: 1 } };
}

// The same, streamed as server-sent events.
function messageEvents(message) {
  const event = (type, fields) => `event: ${type}\ndata: ${JSON.stringify({ type, ...fields })}\n\n`;
  let events = event("message_start", { message: { ...message, content: [], stop_reason: null } });
  message.content.forEach((block, index) => {
    if (block.type === "tool_use") {
      events += event("content_block_start", { index, content_block: { ...block, input: {} } });
      events += event("content_block_delta", { index, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } });
    } else {
      events += event("content_block_start", { index, content_block: { type: "text", text: "" } });
      events += event("content_block_delta", { index, delta: { type: "text_delta", text: block.text } });
    }
    events += event("content_block_stop", { index });
  });
  return events + event("message_delta", { delta: { stop_reason: message.stop_reason, stop_sequence: null },
    usage: { output_tokens: 1 } }) + event("message_stop", {});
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
    const path = req.url.split("?")[0];
    if (path.endsWith("/messages/count_tokens")) {
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ input_tokens: 1 }));
    }
    if (path.endsWith("/v1/messages")) {
      const message = asMessage(reply(fromMessages(request)), request.model || "fake");
      if (!request.stream) {
        res.writeHead(200, { "content-type": "application/json" });
        return res.end(JSON.stringify(message));
      }
      res.writeHead(200, { "content-type": "text/event-stream" });
      return res.end(messageEvents(message));
    }
    if (req.url.endsWith("/responses")) {
      res.writeHead(200, { "content-type": "text/event-stream" });
      return res.end(responseEvents(reply(asChat(request))));
    }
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
