// Stored files survive a kill at any moment: the real process is killed with SIGKILL while the
// preference store, the spaces, the dock's chat sessions, another store file and an editor save
// are all writing. After every kill each file parses and holds one whole version the app was
// asked to write, at least as new as the last write it confirmed; nothing half-written lies
// beside it, and the next start loads every file as it is.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { startApp, tempDir } from "../lib/harness.mjs";

const KILLS = 24;
const SEED = Number(process.env.TAVRO_CRASH_SEED ?? 0x7a5c1e);
// Large enough that a kill often lands inside a write, small enough for the rounds on 2 cores.
const STORE_PAYLOAD = 48 * 1024;
const EDITOR_FILE_SIZE = 1024 * 1024;
const KEEP = { note: "written once, before the first kill" };

// Each store file, and whether its writer saves explicitly (a confirmed save) or leaves it to the
// plugin's own debounced save, as the pages do.
const STORES = [
  { file: "tavro-settings.json", autoSave: false },
  { file: "tavro-spaces.json", autoSave: 5 },
  { file: "tavro-ai-sessions.json", autoSave: false },
  { file: "tavro-ai-todos.json", autoSave: 0 },
];
const EDITED = "big.txt";
// The temporary names of the two writers: the store's ".<file>.tmp-XXXXXX", a save's ".tmpXXXXXX".
const STORE_TEMP = /^\.(.+\.json)\.tmp-[A-Za-z0-9]{6}$/;
const EDITOR_TEMP = /^\.tmp[A-Za-z0-9]{6}$/;

/** mulberry32: the kill moments of a run follow from its seed. */
function prng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A store record of generation `gen`: its payload follows from the generation alone. */
function record(file, gen) {
  const unit = `${file}#${gen};`;
  return { gen, payload: unit.repeat(Math.ceil(STORE_PAYLOAD / unit.length)) };
}

/** The editor file of generation `gen`: a head naming it, then a body only it has. */
function editorText(gen) {
  const head = `generation ${gen}\n`;
  const line = `${gen.toString(36).padStart(8, "0")} the quick brown fox jumps over the lazy dog\n`;
  return head + line.repeat(Math.ceil((EDITOR_FILE_SIZE - head.length) / line.length));
}

function checkStoreFile(path, writer, context) {
  let text;
  try {
    text = readFileSync(path, "utf8");
  } catch (error) {
    assert.fail(`${context}: ${path} unreadable: ${error.code}`);
  }
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    assert.fail(`${context}: ${path} does not parse (${text.length} bytes, ends ${JSON.stringify(text.slice(-40))})`);
  }
  assert.equal(typeof data, "object", `${context}: ${path} holds no object`);
  assert.deepEqual(data.keep, KEEP, `${context}: ${path} lost a key it always held`);
  const gen = data.rec?.gen;
  assert.ok(Number.isInteger(gen), `${context}: ${path} holds no record`);
  assert.ok(gen >= writer.confirmed && gen <= writer.issued, `${context}: ${path} holds generation ${gen}, expected ${writer.confirmed}..${writer.issued}`);
  assert.deepEqual(data.rec, record(writer.file, gen), `${context}: ${path} holds a mixed record`);
  return gen;
}

function checkEditorFile(path, writer, context) {
  const text = readFileSync(path, "utf8");
  const gen = Number(/^generation (\d+)\n/.exec(text)?.[1]);
  assert.ok(Number.isInteger(gen), `${context}: ${path} has no head (${text.length} bytes)`);
  assert.ok(gen >= writer.confirmed && gen <= writer.issued, `${context}: ${path} holds generation ${gen}, expected ${writer.confirmed}..${writer.issued}`);
  assert.ok(text === editorText(gen), `${context}: ${path} is not whole generation ${gen} (${text.length} bytes)`);
  return gen;
}

describe("stored files across kills", () => {
  const work = tempDir("crash");
  const project = join(work.dir, "project");
  let running = null; // stopped here when an assertion ends a round early
  after(async () => {
    await running?.stop();
    work.remove();
  });

  it(`hold an old or a new version after each of ${KILLS} kills, and nothing half-written beside them`, { timeout: 240_000 }, async (t) => {
    const random = prng(SEED);
    const writers = [
      ...STORES.map((s) => ({ ...s, kind: "store", issued: 0, confirmed: 0 })),
      { kind: "editor", file: EDITED, issued: 0, confirmed: 0 },
    ];
    // The first version of the edited file is on disk before the app ever runs.
    mkdirSync(project);
    writeFileSync(join(project, EDITED), editorText(0));

    const leftOver = new Set();
    // A timed-out test goes on running in the background: no new round once it has.
    for (let round = 1; round <= KILLS && !t.signal.aborted; round++) {
      const context = `seed ${SEED}, kill ${round}`;
      const app = await startApp({ workDir: work.dir });
      running = app;
      let killed = false;
      const call = async (cmd, args) => {
        const response = await fetch(`${app.origin}/ipc/${encodeURIComponent(cmd)}`, {
          method: "POST",
          body: JSON.stringify(args),
          headers: { "Content-Type": "application/json", Authorization: `Bearer ${app.token}` },
        });
        const body = await response.text();
        if (!response.ok) throw new Error(`${cmd}: HTTP ${response.status}: ${body}`);
        return JSON.parse(body);
      };

      // What the last start left is what this one loads: every file whole, none moved aside.
      const rids = new Map();
      for (const w of writers.filter((x) => x.kind === "store")) {
        const rid = await call("plugin:store|load", { path: w.file, options: { autoSave: w.autoSave } });
        rids.set(w.file, rid);
        const stored = await call("plugin:store|get", { rid, key: "rec" });
        if (round === 1) {
          assert.equal(stored.exists, false, `${context}: ${w.file} existed before the first run`);
          await call("plugin:store|set", { rid, key: "keep", value: KEEP });
          await call("plugin:store|set", { rid, key: "rec", value: record(w.file, 0) });
          await call("plugin:store|save", { rid });
        } else {
          assert.equal(stored.exists, true, `${context}: the new start lost ${w.file}`);
          assert.deepEqual(stored.value, record(w.file, w.onDisk), `${context}: the new start read ${w.file} otherwise than it lies on disk`);
        }
      }

      // Every writer writes again and again until the kill; a confirmed version is one whose
      // call answered before it.
      const rounds = new Map(writers.map((w) => [w, 0]));
      const loop = async (w) => {
        while (!killed) {
          const gen = ++w.issued;
          try {
            if (w.kind === "editor") {
              await call("fs_write_file", { path: join(project, EDITED), content: editorText(gen) });
            } else {
              const rid = rids.get(w.file);
              await call("plugin:store|set", { rid, key: "rec", value: record(w.file, gen) });
              if (w.autoSave === false) await call("plugin:store|save", { rid });
            }
          } catch (error) {
            if (killed) return;
            throw error;
          }
          if (killed) return;
          if (w.kind === "editor" || w.autoSave === false) w.confirmed = gen;
          rounds.set(w, rounds.get(w) + 1);
        }
      };
      // A writer that fails before the kill ends the round with its error (rather than leaving the
      // wait below for its first write to spin).
      let failure = null;
      const loops = writers.map((w) => loop(w).catch((error) => (failure ??= error)));

      // Every writer under way, then a moment picked by the seed.
      while (!killed && !failure && [...rounds.values()].some((n) => n === 0)) await sleep(5);
      await sleep(Math.floor(random() * 400));
      const exited = new Promise((resolve) => app.process.once("exit", resolve));
      killed = true;
      app.process.kill("SIGKILL");
      await exited;
      await Promise.allSettled(loops);
      await app.stop();
      if (failure) throw failure;

      for (const w of writers) {
        w.onDisk =
          w.kind === "editor"
            ? checkEditorFile(join(project, w.file), w, context)
            : checkStoreFile(join(app.dataDir, w.file), w, context);
        // What the disk holds is what the next round starts from.
        w.confirmed = w.onDisk;
        w.issued = Math.max(w.issued, w.onDisk);
      }

      // Beside the files, nothing half-written: a kill in the moment between naming a whole
      // temporary file and its rename may leave that file, under a name no load reads (the
      // store reads only names ending in ".json"), but never part of one.
      for (const name of readdirSync(project)) {
        if (name === EDITED) continue;
        leftOver.add(name);
        assert.match(name, EDITOR_TEMP, `${context}: the project holds ${name}`);
        checkEditorFile(join(project, name), { confirmed: 0, issued: writers.at(-1).issued }, `${context}, left over`);
      }
      for (const name of readdirSync(app.dataDir)) {
        if (name === "logs" || STORES.some((s) => s.file === name)) continue;
        const owner = STORE_TEMP.exec(name)?.[1];
        const w = writers.find((x) => x.file === owner);
        assert.ok(w, `${context}: the data folder holds ${name}`);
        leftOver.add(name);
        checkStoreFile(join(app.dataDir, name), { ...w, confirmed: 0 }, `${context}, left over`);
      }
    }
    t.diagnostic(`seed ${SEED}: ${leftOver.size} whole temporary files left by ${KILLS} kills: ${[...leftOver].join(" ")}`);
  });
});
