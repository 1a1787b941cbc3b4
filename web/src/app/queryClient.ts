import { QueryClient } from "@tanstack/react-query";

// Fresh for 30 s; no re-fetch when the window regains focus.
export function makeQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 30_000, refetchOnWindowFocus: false, retry: 1 },
    },
  });
}
