import { getJSON, query } from "./http";
import type { AggregateKind, AggregateList } from "./types";

export const fetchAggregate = (kind: AggregateKind, signal?: AbortSignal) =>
  getJSON<AggregateList>(`/api/aggregate${query({ kind })}`, signal);
