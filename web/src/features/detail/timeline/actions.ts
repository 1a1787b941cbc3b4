import { createContext, useContext } from "react";
import type { ClientGroup } from "../model";

// What the rows of one timeline can ask of it.
export interface TimelineActions {
  toggleGroup: (groupIndex: number) => void;
  // Opens a group's code changes; null where they cannot be shown (a
  // sub-agent page outside the editor): the header then only counts them.
  openDiff: ((group: ClientGroup, groupIndex: number) => void) | null;
}

export const TimelineActionsContext = createContext<TimelineActions>({ toggleGroup: () => {}, openDiff: null });

export const useTimelineActions = () => useContext(TimelineActionsContext);
