import { getJSON, query, seg } from "./http";
import type { SliceResp } from "./types";

export interface SlicePos {
  fromLine: number;
  fromByte: number;
  maxLines: number;
}

export const fetchSlice = (id: string, p: SlicePos, signal?: AbortSignal) =>
  getJSON<SliceResp>(
    `/api/sessions/${seg(id)}${query({ fromLine: p.fromLine, fromByte: p.fromByte, maxLines: p.maxLines })}`,
    signal,
  );
