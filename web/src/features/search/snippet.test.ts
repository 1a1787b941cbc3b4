import { describe, expect, it } from "vitest";
import { splitSnippet, type SnippetPart } from "./snippet";

const p = (text: string): SnippetPart => ({ text, match: false });
const m = (text: string): SnippetPart => ({ text, match: true });

describe("splitSnippet", () => {
  it.each<[string, string, SnippetPart[]]>([
    ["no match", "plain text", [p("plain text")]],
    ["empty", "", []],
    ["one match", "the \u0002parser\u0003 fails", [p("the "), m("parser"), p(" fails")]],
    ["match at both ends", "\u0002a\u0003 and \u0002b\u0003", [m("a"), p(" and "), m("b")]],
    ["adjacent matches join", "\u0002缓存\u0003\u0002会话\u0003", [m("缓存会话")]],
    ["an empty match vanishes", "x\u0002\u0003y", [p("xy")]],
    ["an unclosed match runs to the end", "see \u0002rest", [p("see "), m("rest")]],
    ["a stray end is dropped", "a\u0003b", [p("ab")]],
    ["a start inside a match is dropped", "\u0002a\u0002b\u0003c", [m("ab"), p("c")]],
    ["line breaks become spaces", "one\n\n  two\t\u0002three\u0003", [p("one two "), m("three")]],
    ["markup stays text", "<b>\u0002&amp;\u0003</b>", [p("<b>"), m("&amp;"), p("</b>")]],
  ])("%s", (_name, snippet, want) => {
    expect(splitSnippet(snippet)).toEqual(want);
  });
});
