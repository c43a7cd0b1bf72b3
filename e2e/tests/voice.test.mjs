// Dictation end to end: the real tavro process records from a private PulseAudio whose null
// sink's monitor is the default source, while a voice synthesized by espeak-ng plays into that
// sink; the generated tiny speech model (it says "hello" for anything audible) transcribes it,
// and the text lands in the AI composer.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { buildDir, openPage, repoRoot, screenshot, startApp, launchBrowser, tempDir } from "../lib/harness.mjs";

/** A private sound server; answers its socket and how to end it. */
async function startPulse() {
  const child = spawn(join(repoRoot, "tests/stt/pulse-server.sh"), [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const [socket] = await Promise.race([
    once(lines, "line"),
    once(child, "exit").then(([code]) => {
      throw new Error(`the sound server ended with ${code}`);
    }),
  ]);
  return {
    server: `unix:${socket}`,
    stop: async () => {
      child.stdin.end();
      if (child.exitCode === null) await once(child, "exit");
    },
  };
}

const mic = (page) => page.getByTestId("ai-voice");
const composer = (page) => page.getByTestId("ai-composer-input");

describe("voice input", () => {
  const work = tempDir("voice");
  let pulse;
  let app;
  let browser;
  let page;

  before(async () => {
    pulse = await startPulse();
    app = await startApp({
      env: { PULSE_SERVER: pulse.server },
      // A local endpoint makes the dock available; voice input is on with the base model.
      settings: { ollamaBaseURL: "http://127.0.0.1:9", ollamaModelId: "standin", voiceInputEnabled: true, voiceModel: "base" },
    });
    browser = await launchBrowser();
    ({ page } = await openPage(browser, app));
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await pulse?.stop();
    work.remove();
  });

  it("says the model is not ready before it is downloaded, and leaves the microphone closed", async () => {
    await page.getByTestId("toggle-ai-dock").click({ timeout: 20_000 });
    await composer(page).waitFor();
    await mic(page).click();
    await page.getByText("Voice model not ready").waitFor();
    assert.equal(await mic(page).getAttribute("data-phase"), "idle");
  });

  it("records the voice played into the sink and puts the model's text into the composer", async () => {
    const models = join(app.dataDir, "models", "stt");
    mkdirSync(models, { recursive: true });
    execFileSync(join(buildDir, "tests/stt/tavro_tiny_whisper_model"), [join(models, "ggml-base.bin")]);

    await composer(page).fill("Fix this  ");
    await mic(page).click();
    await page.waitForSelector('[data-testid="ai-voice"][data-phase="recording"]');

    const wav = join(work.dir, "speech.wav");
    execFileSync("espeak-ng", ["-w", wav, "hello there, this is a dictated message"]);
    execFileSync("paplay", ["--device=tavro_test", wav], { env: { ...process.env, PULSE_SERVER: pulse.server } });

    await mic(page).click();
    await page.waitForSelector('[data-testid="ai-voice"][data-phase="idle"]', { timeout: 60_000 });
    assert.equal(await composer(page).inputValue(), "Fix this hello");
    await screenshot(page, "voice-transcribed");
  });
});
