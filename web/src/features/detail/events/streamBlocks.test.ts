import { describe, expect, it } from "vitest";
import { streamBlocks } from "./streamBlocks";

describe("streamBlocks", () => {
  it.each([
    ["one paragraph", "just text", ["just text"]],
    ["empty", "", [""]],
    ["two paragraphs", "a\nb\n\nc", ["a\nb\n\n", "c"]],
    ["several blank lines stay with the block before", "a\n\n\n# H\n", ["a\n\n\n", "# H\n"]],
    ["a trailing blank line does not cut yet", "a\n\n", ["a\n\n"]],
    ["blank lines inside a fence", "```js\nx\n\ny\n```\n\nz", ["```js\nx\n\ny\n```\n\n", "z"]],
    ["an unclosed fence keeps the rest", "```\nx\n\ny", ["```\nx\n\ny"]],
    ["a shorter fence does not close", "````\n```\n\nz\n````\n\nw", ["````\n```\n\nz\n````\n\n", "w"]],
    ["tilde fences are closed by tildes only", "~~~\n```\n\nz\n~~~\n\nw", ["~~~\n```\n\nz\n~~~\n\n", "w"]],
    ["an indented line continues", "- item\n\n  more of it\n\nnext", ["- item\n\n  more of it\n\n", "next"]],
    ["indented code stays", "text\n\n    code\n\n    more\n", ["text\n\n    code\n\n    more\n"]],
    ["inline code spans do not open a fence", "``` x ``` y\n\nz", ["``` x ``` y\n\n", "z"]],
    ["blank lines of spaces count as blank", "a\n   \nb", ["a\n   \n", "b"]],
  ])("%s", (_name, text, blocks) => {
    expect(streamBlocks(text)).toEqual(blocks);
    expect(streamBlocks(text).join("")).toBe(text);
  });

  it("keeps finished blocks identical as the text grows", () => {
    const full = "# Title\n\nFirst paragraph.\n\n```py\nprint(1)\n\nprint(2)\n```\n\n- a\n- b\n\nLast words.";
    let prev: string[] = [];
    for (let n = 1; n <= full.length; n++) {
      const blocks = streamBlocks(full.slice(0, n));
      // Every block but the growing last one was there before, unchanged.
      for (let i = 0; i < blocks.length - 1; i++) if (i < prev.length - 1) expect(blocks[i]).toBe(prev[i]);
      prev = blocks;
    }
    expect(prev).toEqual(["# Title\n\n", "First paragraph.\n\n", "```py\nprint(1)\n\nprint(2)\n```\n\n", "- a\n- b\n\n", "Last words."]);
  });
});
