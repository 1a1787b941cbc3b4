import { getJSON, sendJSON, seg } from "./http";
import type { Annotation, AnnotationMap, AnnotationPatch } from "./types";

export const fetchAnnotations = (signal?: AbortSignal) => getJSON<AnnotationMap>("/api/annotations", signal);

export const putAnnotation = (id: string, patch: AnnotationPatch) =>
  sendJSON<Annotation>("PUT", `/api/sessions/${seg(id)}/annotation`, patch);
