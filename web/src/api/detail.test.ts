import { describe, expect, it } from "vitest";
import { parseNextSlice } from "./detail";

describe("parseNextSlice", () => {
  it.each([
    ["fromLine=1501&fromByte=2317155", { fromLine: 1501, fromByte: 2317155 }],
    ["fromByte=0&fromLine=2", { fromLine: 2, fromByte: 0 }],
    [null, null],
    ["", null],
    ["fromLine=0&fromByte=5", null],
    ["fromLine=3", null],
    ["fromLine=3&fromByte=-1", null],
    ["fromLine=1.5&fromByte=2", null],
    ["fromLine=99999999999999999999&fromByte=2", null],
  ])("%s", (header, want) => expect(parseNextSlice(header)).toEqual(want));
});
