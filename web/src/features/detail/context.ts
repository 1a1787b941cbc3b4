import { createContext, useContext } from "react";
import type { SideTab } from "./model";

// What every renderer inside one detail page may need.
export interface DetailCtx {
  sessionId: string;
  repoRoot: string;
  // Sub-agent pages have no side panel and no composer.
  isSubAgent: boolean;
  // Wide screens: compact tool rows and side-panel cards.
  wide: boolean;
  openSideTab: (tab: SideTab) => void;
}

export const DetailContext = createContext<DetailCtx>({
  sessionId: "",
  repoRoot: "",
  isSubAgent: false,
  wide: true,
  openSideTab: () => {},
});

export const useDetailCtx = () => useContext(DetailContext);
