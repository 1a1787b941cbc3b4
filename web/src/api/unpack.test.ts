import { gzipSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { isPacked, replyText } from "./unpack";

describe("replyText", () => {
  const text = JSON.stringify({ sessions: [{ id: "a", title: "标题 ✓ \u{1F600}" }], total: 1 });
  const bytes = new TextEncoder().encode(text);

  it.each([
    ["a packed reply", new Uint8Array(gzipSync(text)), "application/gzip"],
    ["a plain reply", bytes, "application/json"],
    ["a reply without a type", bytes, null],
  ])("reads %s", (_name, body, type) => {
    expect(replyText(body, type)).toBe(text);
  });

  it("refuses a packed reply that is not gzip", () => {
    expect(() => replyText(bytes, "application/gzip")).toThrow();
  });

  it.each([
    ["application/gzip", true],
    ["application/json", false],
    ["application/json; charset=utf-8", false],
    [null, false],
  ])("takes %s for packed: %s", (type, want) => {
    expect(isPacked(type)).toBe(want);
  });
});
