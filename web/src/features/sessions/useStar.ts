import { useMutation, useQueryClient } from "@tanstack/react-query";
import { putAnnotation } from "../../api/annotations";
import { queryKeys } from "../../api/keys";
import type { AnnotationMap } from "../../api/types";
import { track } from "../../telemetry/telemetry";
import { withStarred } from "./rows";

// Starring shows at once in the annotation cache; a failure puts the old map
// back, and the cache is re-read either way.
export function useStar() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, starred }: { id: string; starred: boolean }) => putAnnotation(id, { starred }),
    onMutate: async ({ id, starred }) => {
      await qc.cancelQueries({ queryKey: queryKeys.annotations });
      const before = qc.getQueryData<AnnotationMap>(queryKeys.annotations);
      qc.setQueryData<AnnotationMap>(queryKeys.annotations, (m) => withStarred(m, id, starred));
      return { before };
    },
    onError: (_e, _v, ctx) => {
      if (ctx) qc.setQueryData(queryKeys.annotations, ctx.before);
    },
    onSuccess: (_a, { starred }) => {
      track("annotation.updated", { kind: "favorite", action: starred ? "add" : "remove" });
    },
    onSettled: () => qc.invalidateQueries({ queryKey: queryKeys.annotations }),
  });
}
