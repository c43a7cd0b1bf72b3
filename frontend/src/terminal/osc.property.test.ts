import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { decodeOsc52, OSC52_MAX_BYTES, osc133Letter, parseOsc7, parseOsc133 } from "./osc";
import { checkProperty } from "../lib/testing/property";

/** Whether the text has no lone surrogate (so it encodes to UTF-8 and back unchanged). */
const wellFormed = (s: string) => !/\p{Cs}/u.test(s.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g, ""));
/** Any text, lone surrogates and controls included. */
const anyText = fc.string({ unit: "binary", maxLength: 60 });
/** Text a shell can write: whole code points only. */
const wellFormedText = (maxLength: number) => fc.string({ unit: "binary", maxLength }).filter(wellFormed);
const segment = wellFormedText(12).filter((s) => !s.includes("/") && !s.includes("\0"));
const host = fc.oneof(fc.constant(""), fc.constant("localhost"), fc.constant("LocalHost"), fc.domain());

/** What the shells' integration writes: every path segment percent-encoded. */
function osc7Url(hostName: string, path: string): string {
  return `file://${hostName}${path.split("/").map(encodeURIComponent).join("/")}`;
}

/** An OSC 7 payload near the accepted form, or any text. */
const osc7Payload = fc.oneof(
  anyText,
  fc.tuple(fc.constantFrom("file://", "file:/", "FILE://", "file:///"), anyText).map(([p, s]) => p + s),
  fc
    .tuple(host, fc.array(fc.oneof(segment, fc.constantFrom("C:", "c", "%", "%00", "%2F", "%E0%A4", "..", "")), { maxLength: 5 }))
    .map(([h, segs]) => `file://${h}/${segs.join("/")}`),
);

describe("OSC 7 properties", () => {
  it("never throws, and yields only absolute paths without NUL", () => {
    checkProperty(
      fc.property(osc7Payload, fc.boolean(), (payload, windows) => {
        const report = parseOsc7(payload, windows);
        if (report === null) return;
        expect(report.path).not.toContain("\0");
        if (windows) expect(report.path).toMatch(/^(\/|[A-Z]:\/)/);
        else expect(report.path.startsWith("/")).toBe(true);
      }),
      500,
    );
  });

  it("reads back the host and directory a shell wrote", () => {
    checkProperty(
      fc.property(host, fc.array(segment, { maxLength: 6 }), (hostName, segs) => {
        const path = `/${segs.join("/")}`;
        expect(parseOsc7(osc7Url(hostName, path), false)).toEqual({ host: hostName, path });
      }),
    );
  });

  it("reads back a Windows drive directory in C:/ form", () => {
    const letter = fc.constantFrom(..."abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    checkProperty(
      fc.property(host, letter, fc.array(segment, { maxLength: 5 }), (hostName, drive, segs) => {
        const rest = `/${segs.join("/")}`;
        expect(parseOsc7(osc7Url(hostName, `/${drive}:${rest}`), true)).toEqual({ host: hostName, path: `${drive.toUpperCase()}:${rest}` });
      }),
    );
  });
});

describe("OSC 133 properties", () => {
  const payload = fc.oneof(anyText, fc.tuple(fc.constantFrom("A", "B", "C", "D", "E", "a"), anyText).map(([l, s]) => l + s));
  it("takes a mark only when its letter ends the payload or is followed by ';'", () => {
    checkProperty(
      fc.property(payload, (p) => {
        const wellFormed = /^[ABCD](;|$)/.test(p);
        expect(parseOsc133(p) !== null).toBe(wellFormed);
        expect(osc133Letter(p)).toBe(p.length === 1 || p.charAt(1) === ";" ? p.charAt(0) : "");
      }),
      500,
    );
  });
});

describe("OSC 52 properties", () => {
  const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));
  it("reads back any text written as Base64", () => {
    checkProperty(
      fc.property(wellFormedText(200), fc.constantFrom("c", "", "pc", "cs"), (text, selection) => {
        expect(decodeOsc52(`${selection};${b64(text)}`)).toBe(text === "" ? null : text);
      }),
    );
  });

  it("never throws, and what it yields is well-formed text within the limit", () => {
    const data = fc.oneof(anyText, fc.base64String({ maxLength: 80 }), fc.uint8Array({ maxLength: 60 }).map((b) => btoa(String.fromCharCode(...b))));
    checkProperty(
      fc.property(fc.constantFrom("c", "", "p", "c;c"), data, (selection, d) => {
        const text = decodeOsc52(`${selection};${d}`);
        if (text === null) return;
        expect(wellFormed(text)).toBe(true);
        expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(OSC52_MAX_BYTES);
      }),
      500,
    );
  });
});
