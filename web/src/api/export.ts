import { query, seg } from "./http";

export type ExportFormat = "md" | "json";

// The download address; the browser saves it under the server's file name.
export const exportURL = (id: string, format: ExportFormat) =>
  `/api/sessions/${seg(id)}/export${query({ format })}`;
