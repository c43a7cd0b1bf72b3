// The bench's side of xprobe (bench/xprobe.cpp): one probe per display, a command a line, a JSON
// answer a line.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export function startProbe(binary, env, wrap = (argv) => argv) {
  const [bin, ...args] = wrap([binary]);
  const child = spawn(bin, args, { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  createInterface({ input: child.stdout }).on("line", (line) => waiting.shift()?.resolve(JSON.parse(line)));
  child.once("exit", (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`xprobe ended (${code})`));
  });
  const ask = (line) =>
    new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      child.stdin.write(`${line}\n`);
    });
  return {
    ask,
    /** Like ask, but an answer with an error throws. */
    async must(line) {
      const answer = await ask(line);
      if (answer.error) throw new Error(`xprobe ${line.split(" ")[0]}: ${answer.error}`);
      return answer;
    },
    stop: () => child.stdin.end("quit\n"),
  };
}
