// Which preview a binary file gets, and where it loads from.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { setupReactRoot } from "../test/react-root";
import { assetFolderUrl, assetUrl } from "./asset";
import { FilePreview, previewKind } from "./FilePreview";
import { eachAnswer } from "../lib/testing/cases";

const origin = `${window.location.protocol}//${window.location.host}`;

describe("preview kind by extension", () => {
  eachAnswer("%s → %s", previewKind, [
    ["/p/a.png", "image"],
    ["/p/A.JPG", "image"],
    ["/p/a.jpeg", "image"],
    ["/p/a.gif", "image"],
    ["/p/a.webp", "image"],
    ["/p/logo.SVG", "image"],
    ["/p/favicon.ico", "image"],
    ["/p/clip.mp4", "video"],
    ["/p/clip.webm", "video"],
    ["/p/clip.ogg", "video"],
    ["/p/clip.MOV", "video"],
    ["/p/song.mp3", "audio"],
    ["/p/tone.wav", "audio"],
    ["/p/tone.flac", "audio"],
    ["/p/tone.aac", "audio"],
    ["/p/tone.m4a", "audio"],
    ["/p/doc.pdf", "pdf"],
    ["/p/archive.tar.gz", null],
    ["/p/app.exe", null],
    ["/p/a.tiff", null],
    ["/p.png/readme", null],
    ["C:\\p.wav\\data", null],
    ["/p/png", null],
  ]);
});

describe("local file URLs", () => {
  it("encode each segment and keep the slashes", () => {
    expect(assetUrl("/home/me/my pics/#1?.png")).toBe(`${origin}/local-file/home/me/my%20pics/%231%3F.png`);
    expect(assetUrl("C:\\work\\a.png")).toBe(`${origin}/local-file/C%3A/work/a.png`);
  });
  it("carry the window's key when the window shell gave one", () => {
    const g = globalThis as { __TAVRO_WINDOW__?: unknown };
    g.__TAVRO_WINDOW__ = { label: "main", fileKey: "0123abcd" };
    try {
      expect(assetUrl("/home/me/a.png")).toBe(`${origin}/local-file/0123abcd/home/me/a.png`);
      expect(assetFolderUrl("/home/me/a.md")).toBe(`${origin}/local-file/0123abcd/home/me/`);
      g.__TAVRO_WINDOW__ = { label: "main", fileKey: "../x" };
      expect(assetUrl("/a.png")).toBe(`${origin}/local-file/a.png`);
    } finally {
      delete g.__TAVRO_WINDOW__;
    }
  });
  it("give a folder base that relative image paths resolve against", () => {
    const base = assetFolderUrl("/home/me/docs/readme.md");
    expect(base).toBe(`${origin}/local-file/home/me/docs/`);
    expect(new URL("img/a b.png", base).href).toBe(`${origin}/local-file/home/me/docs/img/a%20b.png`);
  });
});

describe("FilePreview", () => {
  const dom = setupReactRoot();
  const binary = { status: "binary" as const, size: 2048 };

  it.each([
    ["/p/a.png", "img"],
    ["/p/clip.webm", "video"],
    ["/p/tone.wav", "audio"],
    ["/p/doc.pdf", "iframe"],
  ])("shows %s in a %s from its local-file URL", (path, tag) => {
    act(() => dom.root.render(<FilePreview path={path} state={binary} />));
    const el = dom.container.querySelector(tag);
    expect(el).not.toBeNull();
    expect(el?.getAttribute("src")).toBe(assetUrl(path));
  });

  it("a 12 MB video still plays: the size limit is for text", () => {
    act(() => dom.root.render(<FilePreview path="/p/big.mp4" state={{ status: "toolarge", size: 12 * 1024 * 1024, limit: 10 * 1024 * 1024 }} />));
    expect(dom.container.querySelector("video")).not.toBeNull();
  });

  it("other files get a notice with their size", () => {
    act(() => dom.root.render(<FilePreview path="/p/app.bin" state={binary} />));
    expect(dom.container.textContent).toContain("This file can't be shown here");
    expect(dom.container.textContent).toContain("2.0 KB · preview not supported");
    act(() => dom.root.render(<FilePreview path="/p/huge.log" state={{ status: "toolarge", size: 12 * 1024 * 1024, limit: 10 * 1024 * 1024 }} />));
    expect(dom.container.textContent).toContain("This file is too big to open");
    expect(dom.container.textContent).toContain("12.0 MB — larger than the 10.0 MB preview limit.");
  });

  it("media the web view cannot decode falls back to the notice", () => {
    act(() => dom.root.render(<FilePreview path="/p/clip.mov" state={binary} />));
    const video = dom.container.querySelector("video");
    act(() => {
      video?.dispatchEvent(new Event("error"));
    });
    expect(dom.container.querySelector("video")).toBeNull();
    expect(dom.container.textContent).toContain("This file can't be shown here");
  });
});

describe("rendered Markdown", () => {
  it("loads relative images lazily from the file's folder and keeps links to the web only", async () => {
    const { renderMarkdownFile } = await import("./markdown/MarkdownStack");
    const html = renderMarkdownFile("![a](img/a.png) ![b](../b.png) [doc](docs/x.md) [web](https://example.com/)", "/home/me/proj/README.md");
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect([...doc.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([`${origin}/local-file/home/me/proj/img/a.png`, `${origin}/local-file/home/me/b.png`]);
    // Each loads only as it comes near the view, and decodes off the page's thread.
    expect([...doc.querySelectorAll("img")].map((i) => [i.getAttribute("loading"), i.getAttribute("decoding")])).toEqual([
      ["lazy", "async"],
      ["lazy", "async"],
    ]);
    expect([...doc.querySelectorAll("a[href]")].map((a) => a.getAttribute("href"))).toEqual(["https://example.com/"]);
    expect(doc.body.textContent).toContain("doc");
  });
});
