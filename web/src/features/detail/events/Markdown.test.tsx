// @vitest-environment jsdom
import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Markdown } from "./Markdown";

afterEach(cleanup);

const hostile = [
  '<script>window.__pwned = 1</script>',
  "",
  '<img src="x" onerror="window.__pwned = 2">',
  "",
  "Inline <b onclick=\"alert(1)\">bold</b> and <iframe src=\"https://example.com\"></iframe>",
  "",
  "[click](javascript:alert(1)) [data](data:text/html,<script>alert(1)</script>) [ok](https://example.com/a)",
  "",
  "![pic](https://example.com/p.png)",
  "",
  "<a href=\"javascript:alert(1)\">raw link</a>",
].join("\n");

describe("Markdown of untrusted text", () => {
  it("never creates scripts, handlers, frames or javascript: links", () => {
    const { container } = render(<Markdown text={hostile} />);
    expect(container.querySelector("script, iframe, img, b")).toBeNull();
    const all = [...container.querySelectorAll("*")];
    expect(all.filter((el) => [...el.attributes].some((a) => a.name.startsWith("on")))).toEqual([]);
    const hrefs = [...container.querySelectorAll("a")].map((a) => a.getAttribute("href") ?? "");
    expect(hrefs.some((h) => /^\s*(javascript|data):/i.test(h))).toBe(false);
    expect(hrefs).toContain("https://example.com/a");
    for (const a of container.querySelectorAll("a")) {
      expect(a.getAttribute("target")).toBe("_blank");
      expect(a.getAttribute("rel")).toBe("noopener noreferrer");
    }
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
    // Raw HTML stays visible as text.
    expect(container.textContent).toContain("<script>");
  });

  it("draws alerts, rules and the Insight box", () => {
    const text = "> [!warning]\n> Careful\n\n`──────────`\n\n`★ Insight ─────`\nbody\n`──────────`";
    const { container } = render(<Markdown text={text} />);
    expect(container.querySelector(".md-alert-warning")?.textContent).toContain("Careful");
    expect(container.querySelector(".md-alert-warning")?.textContent).not.toContain("[!");
    expect(container.querySelectorAll(".md-rule")).toHaveLength(1);
    expect(container.querySelector(".md-insight")?.textContent).toBe("★ Insightbody");
  });

  it("keeps single line breaks when asked", () => {
    const { container } = render(<Markdown text={"one\ntwo"} breaks />);
    expect(container.querySelectorAll("br")).toHaveLength(1);
    const plain = render(<Markdown text={"one\ntwo"} />);
    expect(plain.container.querySelectorAll("br")).toHaveLength(0);
  });

  it("shows a huge single line only in part", () => {
    const { container } = render(<Markdown text={"x".repeat(3_000_000)} />);
    expect(container.textContent!.length).toBeLessThan(300_000);
    expect(container.querySelector(".ev-more")).not.toBeNull();
  });
});
