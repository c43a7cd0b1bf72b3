// A terminal's processes as /proc shows them: the whole tree under its first process (the app,
// the web view's helpers, the shells and what runs in them), their memory and CPU time.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const TICK = 100; // USER_HZ on Linux

/** The process and every descendant; a child belongs to the thread that started it. */
export function tree(root) {
  const out = [root];
  for (let i = 0; i < out.length; i++) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${out[i]}/task`);
    } catch {
      continue; // gone
    }
    for (const tid of tasks) {
      try {
        const kids = readFileSync(`/proc/${out[i]}/task/${tid}/children`, "utf8").trim().split(/\s+/).filter(Boolean).map(Number);
        out.push(...kids.filter((k) => !out.includes(k)));
      } catch {
        // gone
      }
    }
  }
  return out;
}

/** A process's command name, null once it is gone. */
export function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
}

/** Proportional set size of the tree, KiB. */
export const pssKb = (root) =>
  tree(root).reduce((sum, pid) => {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      return sum + (m ? Number(m[1]) : 0);
    } catch {
      return sum;
    }
  }, 0);

/**
 * CPU seconds the tree has used: each live process's own time plus that of the children it has
 * waited for (a `cat` that ended counts in its shell). `skip(pid)` leaves a process out.
 */
export function cpuSeconds(root, skip = () => false) {
  let ticks = 0;
  for (const pid of tree(root)) {
    if (skip(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      // Fields after the command name, which may hold spaces: utime is the 14th field.
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
    } catch {
      // gone
    }
  }
  return ticks / TICK;
}

/** Ends the whole tree. */
export function killTree(root) {
  for (const pid of tree(root).reverse()) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // gone
    }
  }
}

/**
 * Each process's anonymous memory (PSS, MiB) by command name: the part that other programs on the
 * machine cannot share away, so it compares builds where a loaded machine moves the whole PSS.
 */
export function anonByProcess(root) {
  const out = {};
  for (const pid of tree(root)) {
    try {
      const m = /^Pss_Anon:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      const name = comm(pid);
      if (m && name) out[name] = (out[name] ?? 0) + Number(m[1]) / 1024;
    } catch {
      // gone
    }
  }
  return out;
}

/** Copies every process's /proc smaps into `dir` as `<tag>.<pid>.<name>.smaps`, for a look at its mappings. */
export function saveSmaps(root, dir, tag) {
  mkdirSync(dir, { recursive: true });
  for (const pid of tree(root)) {
    try {
      writeFileSync(join(dir, `${tag}.${pid}.${comm(pid)}.smaps`), readFileSync(`/proc/${pid}/smaps`));
    } catch {
      // gone
    }
  }
}
