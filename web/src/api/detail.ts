import { getJSON, query, seg } from "./http";
import type { SliceResp } from "./types";

export interface SlicePos {
  fromLine: number;
  fromByte: number;
  maxLines: number;
}

// Where a slice starts.
export type SliceStart = Pick<SlicePos, "fromLine" | "fromByte">;

// Where the slice after a reply's starts ("fromLine=…&fromByte=…"), sent
// in this header before the body whenever the reply says hasMore.
export const NEXT_SLICE_HEADER = "X-Next-Slice";

export function parseNextSlice(value: string | null): SliceStart | null {
  if (!value) return null;
  const q = new URLSearchParams(value);
  const line = q.get("fromLine");
  const byte = q.get("fromByte");
  if (!line || !byte) return null;
  const fromLine = Number(line);
  const fromByte = Number(byte);
  if (!Number.isSafeInteger(fromLine) || !Number.isSafeInteger(fromByte) || fromLine < 1 || fromByte < 0) return null;
  return { fromLine, fromByte };
}

export const fetchSlice = (
  id: string,
  p: SlicePos,
  signal?: AbortSignal,
  onNext?: (next: SliceStart) => void,
) =>
  getJSON<SliceResp>(
    `/api/sessions/${seg(id)}${query({ fromLine: p.fromLine, fromByte: p.fromByte, maxLines: p.maxLines })}`,
    signal,
    onNext &&
      ((h) => {
        const next = parseNextSlice(h.get(NEXT_SLICE_HEADER));
        if (next) onNext(next);
      }),
  );
