// Listens on a Unix-domain socket and runs a program for each connection,
// the connection on its standard input and output: what launchd does for
// a socket-activated agent with inetdCompatibility on a Mac.
//   node inetd.mjs <socket> <program> [args...]
import net from "node:net";
import fs from "node:fs";
import { spawn } from "node:child_process";

const [socket, program, ...args] = process.argv.slice(2);
fs.rmSync(socket, { force: true });
const server = net.createServer({ pauseOnConnect: true }, (connection) => {
  const child = spawn(program, args, { stdio: [connection, connection, "inherit"] });
  child.on("exit", () => connection.destroy());
  child.on("error", () => connection.destroy());
});
server.listen(socket, () => fs.chmodSync(socket, 0o600));
process.on("SIGTERM", () => server.close(() => process.exit(0)));
