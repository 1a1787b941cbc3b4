import { getJSON } from "./http";
import type { RepoTree } from "./types";

export const fetchRepos = (signal?: AbortSignal) => getJSON<RepoTree>("/api/repos", signal);
